/*
 * Publishes a QMenu's actions on D-Bus as a com.canonical.dbusmenu object and answers the host's
 * calls. handleMessage dispatches each call by member name to properties, layout, event or
 * aboutToShow, and answers on the calling connection. Item ids are positions: 0 is the root and id
 * n is the action at index n-1, so ids shift when actions are inserted or removed. The layout is
 * flat, with one level of children under the root. actionsChanged bumps m_revision and broadcasts
 * LayoutUpdated, and aboutToShow compares the revision before and after the menu's aboutToShow to
 * report whether anything changed.
 */
#include "app/shell/DBusMenuExporter.h"

#include "app/shell/DBusProperties.h"

#include <QAction>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QKeySequence>
#include <QMenu>

namespace quillet::shell {

namespace {

// Used as the interface of the LayoutUpdated signal that actionsChanged sends.
const QString kInterface = QStringLiteral("com.canonical.dbusmenu");

// Keys whose keysym name differs from Qt's portable text.
QString keysymName(Qt::Key key) {
    // Keys not listed fall back to Qt's portable text, so Key_L gives "L" and Key_F1 gives "F1".
    switch (key) {
    case Qt::Key_Space:
        return QStringLiteral("space");
    case Qt::Key_Comma:
        return QStringLiteral("comma");
    case Qt::Key_Period:
        return QStringLiteral("period");
    case Qt::Key_Plus:
        return QStringLiteral("plus");
    case Qt::Key_Minus:
        return QStringLiteral("minus");
    default:
        return QKeySequence(key).toString(QKeySequence::PortableText);
    }
}

} // namespace

// Writes the (ia{sv}av) structure of GetLayout, with each child wrapped in a QDBusVariant. Each
// child is marshalled by this same operator through QVariant::fromValue, which relies on the
// metatype registered in the constructor.
QDBusArgument& operator<<(QDBusArgument& out, const DBusMenuLayoutItem& item) {
    out.beginStructure();
    out << item.id << item.properties;
    // The element type is given explicitly so that an item with no children still marshals as
    // "av".
    out.beginArray(qMetaTypeId<QDBusVariant>());
    for (const DBusMenuLayoutItem& child : item.children)
        out << QDBusVariant(QVariant::fromValue(child));
    out.endArray();
    out.endStructure();
    return out;
}

// Reads the same structure back. Children are cast out of their variants and appended to
// item.children without clearing it first, so `item` should start empty.
const QDBusArgument& operator>>(const QDBusArgument& in, DBusMenuLayoutItem& item) {
    in.beginStructure();
    in >> item.id >> item.properties;
    in.beginArray();
    while (!in.atEnd()) {
        QDBusVariant child;
        in >> child;
        item.children.append(qdbus_cast<DBusMenuLayoutItem>(child.variant()));
    }
    in.endArray();
    in.endStructure();
    return in;
}

// One (ia{sv}) entry of the GetGroupProperties reply.
QDBusArgument& operator<<(QDBusArgument& out, const DBusMenuItemProperties& item) {
    out.beginStructure();
    out << item.id << item.properties;
    out.endStructure();
    return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, DBusMenuItemProperties& item) {
    in.beginStructure();
    in >> item.id >> item.properties;
    in.endStructure();
    return in;
}

// Each chord of the sequence becomes one list: the modifiers in the fixed order Control, Alt,
// Shift, Super, then the key. For example, Ctrl+Shift+Space gives [["Control","Shift","space"]]. A
// two-chord sequence gives two lists, and an empty sequence gives an empty list.
QList<QStringList> dbusMenuShortcut(const QKeySequence& sequence) {
    QList<QStringList> chords;
    for (int i = 0; i < sequence.count(); ++i) {
        const QKeyCombination combination = sequence[i];
        const Qt::KeyboardModifiers modifiers = combination.keyboardModifiers();
        QStringList tokens;
        if (modifiers & Qt::ControlModifier)
            tokens << QStringLiteral("Control");
        if (modifiers & Qt::AltModifier)
            tokens << QStringLiteral("Alt");
        if (modifiers & Qt::ShiftModifier)
            tokens << QStringLiteral("Shift");
        if (modifiers & Qt::MetaModifier)
            tokens << QStringLiteral("Super");
        // combination.key() carries no modifier bits, so only the key itself is named here.
        tokens << keysymName(combination.key());
        chords << tokens;
    }
    return chords;
}

// The types are registered before any marshalling can happen, and the object is registered on the
// bus last. Only actions present in the menu now are connected, so an action added later does not
// bump the revision when it changes. m_registered lets the destructor unregister only what was
// registered.
DBusMenuExporter::DBusMenuExporter(QMenu& menu, QDBusConnection bus)
    : m_menu(&menu)
    , m_bus(std::move(bus)) {
    qDBusRegisterMetaType<DBusMenuLayoutItem>();
    qDBusRegisterMetaType<DBusMenuItemProperties>();
    qDBusRegisterMetaType<QList<DBusMenuItemProperties>>();
    qDBusRegisterMetaType<QList<QStringList>>();
    for (QAction* action : actions())
        connect(action, &QAction::changed, this, &DBusMenuExporter::actionsChanged);
    m_registered = m_bus.registerVirtualObject(QLatin1String(kPath), this);
}

DBusMenuExporter::~DBusMenuExporter() {
    if (m_registered)
        m_bus.unregisterObject(QLatin1String(kPath));
}

QList<QAction*> DBusMenuExporter::actions() const {
    // m_menu is a QPointer. Once the menu is destroyed there are no actions, and every nonzero id
    // is unknown.
    return m_menu ? m_menu->actions() : QList<QAction*>();
}

// An empty map means "no such item", and every caller relies on that. For example, with three
// actions, id 3 reads all[2] and id 4 returns {}. The root (id 0) only declares that it has a
// submenu.
QVariantMap DBusMenuExporter::properties(int id) const {
    if (id == 0)
        return {{QStringLiteral("children-display"), QStringLiteral("submenu")}};
    const QList<QAction*> all = actions();
    if (id < 1 || id > all.size())
        return {};
    const QAction* action = all[id - 1];
    // Separators carry only their type and visibility: no label, enablement or shortcut.
    if (action->isSeparator())
        return {{QStringLiteral("type"), QStringLiteral("separator")},
                {QStringLiteral("visible"), action->isVisible()}};
    QString label = action->text();
    label.replace(QLatin1Char('_'), QLatin1String("__")); // dbusmenu's mnemonic marker
    QVariantMap map{{QStringLiteral("label"), label},
                    {QStringLiteral("enabled"), action->isEnabled()},
                    {QStringLiteral("visible"), action->isVisible()}};
    // The shortcut property is left out entirely when the action has none, so clearing a shortcut
    // removes it from the item.
    if (!action->shortcut().isEmpty())
        map.insert(QStringLiteral("shortcut"),
                   QVariant::fromValue(dbusMenuShortcut(action->shortcut())));
    return map;
}

// One child per action in menu order. The children's own child lists stay empty.
DBusMenuLayoutItem DBusMenuExporter::layout() const {
    DBusMenuLayoutItem root{0, properties(0), {}};
    for (int id = 1; id <= actions().size(); ++id)
        root.children.append({id, properties(id), {}});
    return root;
}

// Only the root matters. Without 0 among `ids`, nothing is emitted and false is returned. A slot
// on the menu's aboutToShow that runs directly and changes a connected action reaches
// actionsChanged, which bumps m_revision; the before/after comparison detects that.
bool DBusMenuExporter::aboutToShow(const QList<int>& ids) {
    if (!m_menu || !ids.contains(0))
        return false;
    const uint before = m_revision;
    emit m_menu->aboutToShow(); // as the menu does when it pops up itself
    return m_revision != before;
}

// Returns false only for an id out of range (negative, or past the last action). The root, any
// event type other than "clicked", separators and disabled items are accepted and ignored.
bool DBusMenuExporter::event(int id, const QString& type) {
    const QList<QAction*> all = actions();
    if (id < 0 || id > all.size())
        return false;
    if (id == 0 || type != QLatin1String("clicked") || all[id - 1]->isSeparator() ||
        !all[id - 1]->isEnabled())
        return true; // hovered, opened, closed: nothing to do
    // After the reply: the action may open a window or quit.
    QPointer<QAction> action = all[id - 1];
    // The trigger is queued so the D-Bus reply goes out first, and the QPointer skips it if the
    // action was deleted in the meantime.
    QMetaObject::invokeMethod(
        this,
        [action] {
            if (action)
                action->trigger();
        },
        Qt::QueuedConnection);
    return true;
}

// The revision is incremented before sending, so the signal carries the new value. Parent 0 tells
// the host that the whole layout from the root changed.
void DBusMenuExporter::actionsChanged() {
    ++m_revision;
    QDBusMessage signal = QDBusMessage::createSignal(QLatin1String(kPath), kInterface,
                                                     QStringLiteral("LayoutUpdated"));
    signal << m_revision << 0;
    m_bus.send(signal);
}

// The same fixed description is returned for any path.
QString DBusMenuExporter::introspect(const QString&) const {
    return QStringLiteral(R"xml(<interface name="com.canonical.dbusmenu">
  <property name="Version" type="u" access="read"/>
  <property name="TextDirection" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="IconThemePath" type="as" access="read"/>
  <method name="GetLayout"><arg type="i" direction="in"/><arg type="i" direction="in"/><arg type="as" direction="in"/><arg type="u" direction="out"/><arg type="(ia{sv}av)" direction="out"/></method>
  <method name="GetGroupProperties"><arg type="ai" direction="in"/><arg type="as" direction="in"/><arg type="a(ia{sv})" direction="out"/></method>
  <method name="GetProperty"><arg type="i" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
  <method name="Event"><arg type="i" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="in"/><arg type="u" direction="in"/></method>
  <method name="EventGroup"><arg type="a(isvu)" direction="in"/><arg type="ai" direction="out"/></method>
  <method name="AboutToShow"><arg type="i" direction="in"/><arg type="b" direction="out"/></method>
  <method name="AboutToShowGroup"><arg type="ai" direction="in"/><arg type="ai" direction="out"/><arg type="ai" direction="out"/></method>
  <signal name="ItemsPropertiesUpdated"><arg type="a(ia{sv})"/><arg type="a(ias)"/></signal>
  <signal name="LayoutUpdated"><arg type="u"/><arg type="i"/></signal>
  <signal name="ItemActivationRequested"><arg type="i"/><arg type="u"/></signal>
</interface>
)xml");
}

// Every call handled here is answered, with a reply or an error, before true is returned. Unknown
// members, and known ones with the wrong argument count, return false.
bool DBusMenuExporter::handleMessage(const QDBusMessage& message,
                                     const QDBusConnection& connection) {
    const QString member = message.member();
    const QVariantList args = message.arguments();
    // Get and GetAll are both answered from these four fixed values. Version is 3.
    if (message.interface() == QLatin1String("org.freedesktop.DBus.Properties")) {
        const QVariantMap all{{QStringLiteral("Version"), uint(3)},
                              {QStringLiteral("TextDirection"), QStringLiteral("ltr")},
                              {QStringLiteral("Status"), QStringLiteral("normal")},
                              {QStringLiteral("IconThemePath"), QStringList()}};
        answerPropertiesCall(message, connection, all);
        return true;
    }
    // Arguments are parent id, recursion depth and property names; the name filter is ignored.
    // GetLayout(2, ...) returns item 2 alone, GetLayout(0, 0, ...) returns the root without
    // children, and GetLayout(0, -1, ...) returns everything. A missing depth reads as 0.
    if (member == QLatin1String("GetLayout")) {
        DBusMenuLayoutItem root = layout();
        const int parent = args.value(0).toInt();
        if (parent != 0) { // a leaf: itself, without children
            const QVariantMap map = properties(parent);
            if (map.isEmpty()) {
                connection.send(message.createErrorReply(QDBusError::InvalidArgs,
                                                         QStringLiteral("no such item")));
                return true;
            }
            root = {parent, map, {}};
        } else if (args.value(1).toInt() == 0) {
            root.children.clear();
        }
        QDBusMessage reply = message.createReply();
        reply << m_revision << QVariant::fromValue(root);
        connection.send(reply);
        return true;
    }
    // Unknown ids are left out of the reply rather than refused, and the property-name filter is
    // ignored.
    if (member == QLatin1String("GetGroupProperties")) {
        QList<DBusMenuItemProperties> items;
        for (int id : qdbus_cast<QList<int>>(args.value(0)))
            if (const QVariantMap map = properties(id); !map.isEmpty())
                items.append({id, map});
        connection.send(message.createReply(QVariant::fromValue(items)));
        return true;
    }
    // Both an unknown item and a property the item lacks get the same error; for example,
    // "shortcut" on an item without one.
    if (member == QLatin1String("GetProperty") && args.size() == 2) {
        const QVariant value = properties(args[0].toInt()).value(args[1].toString());
        connection.send(value.isValid()
                            ? message.createReply(QVariant::fromValue(QDBusVariant(value)))
                            : message.createErrorReply(QDBusError::InvalidArgs,
                                                       QStringLiteral("no such property")));
        return true;
    }
    // The event's data and timestamp are ignored. Only an out-of-range id is refused.
    if (member == QLatin1String("Event") && args.size() >= 2) {
        if (!event(args[0].toInt(), args[1].toString())) {
            connection.send(
                message.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("no such item")));
            return true;
        }
        connection.send(message.createReply());
        return true;
    }
    // The batched forms (xfce4-panel sends only these): each entry as its single form, and
    // the ids that name no item sent back.
    if (member == QLatin1String("EventGroup") && args.size() == 1) {
        QList<int> unknown;
        const QDBusArgument events = args[0].value<QDBusArgument>();
        events.beginArray();
        while (!events.atEnd()) {
            int id = 0;
            QString type;
            QDBusVariant data;
            uint timestamp = 0;
            events.beginStructure();
            // Data and timestamp are read only to keep the argument stream in step with each
            // structure.
            events >> id >> type >> data >> timestamp;
            events.endStructure();
            if (!event(id, type))
                unknown.append(id);
        }
        events.endArray();
        connection.send(message.createReply(QVariant::fromValue(unknown)));
        return true;
    }
    // Reports a change only for id 0 and only when the menu's aboutToShow bumped the revision.
    if (member == QLatin1String("AboutToShow") && args.size() == 1) {
        const bool changed = aboutToShow({args[0].toInt()});
        connection.send(message.createReply(changed));
        return true;
    }
    // Unknown ids are collected before aboutToShow runs, so they are checked against the actions
    // as they were when the call arrived.
    if (member == QLatin1String("AboutToShowGroup") && args.size() == 1) {
        const QList<int> ids = qdbus_cast<QList<int>>(args[0]);
        QList<int> unknown;
        for (int id : ids)
            if (properties(id).isEmpty())
                unknown.append(id);
        // The items are sent again by LayoutUpdated when opening the menu changed them.
        QList<int> updated;
        if (aboutToShow(ids))
            updated.append(0);
        QDBusMessage reply = message.createReply();
        reply << QVariant::fromValue(updated) << QVariant::fromValue(unknown);
        connection.send(reply);
        return true;
    }
    return false;
}

} // namespace quillet::shell
