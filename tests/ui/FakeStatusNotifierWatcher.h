#pragma once

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QStringList>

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

} // namespace quillet::test
