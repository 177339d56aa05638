#pragma once

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>

class QAction;
class QKeySequence;
class QMenu;

namespace quillet::shell {

// One entry of a com.canonical.dbusmenu layout: id, properties, children.
struct DBusMenuLayoutItem {
    int id = 0;
    QVariantMap properties;
    QList<DBusMenuLayoutItem> children;
};
QDBusArgument& operator<<(QDBusArgument& out, const DBusMenuLayoutItem& item);
const QDBusArgument& operator>>(const QDBusArgument& in, DBusMenuLayoutItem& item);

// An item's properties, as GetGroupProperties answers them.
struct DBusMenuItemProperties {
    int id = 0;
    QVariantMap properties;
};
QDBusArgument& operator<<(QDBusArgument& out, const DBusMenuItemProperties& item);
const QDBusArgument& operator>>(const QDBusArgument& in, DBusMenuItemProperties& item);

// A shortcut as dbusmenu writes it: one list per chord, the modifiers ("Control", "Alt",
// "Shift", "Super") and then the key by its X keysym name ("space", "comma", "L"), which is
// what the GTK and Qt hosts both read back.
QList<QStringList> dbusMenuShortcut(const QKeySequence& sequence);

// The tray menu (a QMenu of plain actions and separators) on the session bus as
// com.canonical.dbusmenu, for StatusNotifierItem hosts that draw the menu themselves. Item ids
// follow the actions' order; a change of any action's text, enablement or visibility bumps the
// layout's revision and says so; a "clicked" event, alone or in a group, triggers the action.
class DBusMenuExporter : public QDBusVirtualObject {
    Q_OBJECT
public:
    static constexpr char kPath[] = "/MenuBar";

    DBusMenuExporter(QMenu& menu, QDBusConnection bus);
    ~DBusMenuExporter() override;
    bool registered() const { return m_registered; }

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

private:
    QList<QAction*> actions() const;
    QVariantMap properties(int id) const;
    DBusMenuLayoutItem layout() const;
    // The host is about to show the menu (id 0 among `ids`): the menu's aboutToShow runs, as
    // when it pops up itself. Whether any item changed.
    bool aboutToShow(const QList<int>& ids);
    // Acts on one event of item `id` ("clicked" triggers it); false when no such item exists.
    bool event(int id, const QString& type);
    void actionsChanged();

    QPointer<QMenu> m_menu;
    QDBusConnection m_bus;
    uint m_revision = 1;
    bool m_registered = false;
};

} // namespace quillet::shell

Q_DECLARE_METATYPE(quillet::shell::DBusMenuLayoutItem)
Q_DECLARE_METATYPE(quillet::shell::DBusMenuItemProperties)
