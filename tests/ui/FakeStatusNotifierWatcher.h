#pragma once

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QStringList>

#include <utility>

namespace quillet::test {

// The desktop's tray host as seen on the session bus: org.kde.StatusNotifierWatcher, saying a
// host is registered and recording the items that register with it.
class FakeStatusNotifierWatcher : public QDBusVirtualObject {
public:
    explicit FakeStatusNotifierWatcher(QDBusConnection bus);
    ~FakeStatusNotifierWatcher() override;

    // The bus names of the registered items.
    QStringList items() const { return m_items; }

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

private:
    QDBusConnection m_bus;
    QStringList m_items;
};

// One entry of a com.canonical.dbusmenu layout.
struct MenuEntry {
    int id = 0;
    QVariantMap properties;
    QList<MenuEntry> children;
    QString label() const { return properties.value(QStringLiteral("label")).toString(); }
    bool visible() const { return properties.value(QStringLiteral("visible"), true).toBool(); }
    bool enabled() const { return properties.value(QStringLiteral("enabled"), true).toBool(); }
    bool separator() const {
        return properties.value(QStringLiteral("type")).toString() == QLatin1String("separator");
    }
    // The shortcut as dbusmenu spells it, keys joined by "+" ("Control+Shift+L").
    QString shortcut() const;
};

// The menu of the item at `service` (GetLayout on its "Menu" object), or why it can't be read.
MenuEntry readMenu(QDBusConnection bus, const QString& service, QString* error);
// Sends the "clicked" event for item `id`.
void clickMenuItem(QDBusConnection bus, const QString& service, int id);

// One entry of dbusmenu's EventGroup: an item's id and the event's name.
struct MenuEvent {
    int id = 0;
    QString type;
};
QDBusArgument& operator<<(QDBusArgument& out, const MenuEvent& event);
const QDBusArgument& operator>>(const QDBusArgument& in, MenuEvent& event);
// Sends the events in one EventGroup call, with the data and timestamps libdbusmenu's client
// (xfce4-panel's tray) puts in them; returns the ids the menu said it doesn't have, or the
// error's text as `error`.
QList<int> sendEventGroup(QDBusConnection bus, const QString& service,
                          const QList<MenuEvent>& events, QString* error);
// AboutToShowGroup for `ids`: the ids that need an update and the ids the menu lacks.
std::pair<QList<int>, QList<int>> aboutToShowGroup(QDBusConnection bus, const QString& service,
                                                   const QList<int>& ids, QString* error);

} // namespace quillet::test

Q_DECLARE_METATYPE(quillet::test::MenuEvent)
