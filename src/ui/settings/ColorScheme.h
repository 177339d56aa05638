#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>

#include <functional>

namespace quillet::settings {

// The desktop's light or dark preference: the portal's org.freedesktop.appearance
// "color-scheme" (1 asks for dark; 0, 2 or no answer mean light), read at once and again each
// time the portal announces a change. `changed` hears every answer on this object's thread.
class PortalColorScheme : public QObject {
    Q_OBJECT
public:
    PortalColorScheme(QDBusConnection bus, std::function<void(bool dark)> changed,
                      QObject* parent = nullptr);

    // A portal value (possibly wrapped in variants) that asks for the dark scheme.
    static bool asksForDark(const QVariant& value);

private slots:
    void onSettingChanged(const QDBusMessage& message);

private:
    void read();

    QDBusConnection m_bus;
    std::function<void(bool)> m_changed;
    int m_generation = 0; // only the newest reading reports
};

} // namespace quillet::settings
