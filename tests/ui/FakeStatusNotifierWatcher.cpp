/*
 * A fake StatusNotifierWatcher that claims the watcher's name, reports a host as registered and
 * lists the items that register, together with client helpers that read and drive an item's
 * dbusmenu. Each helper first asks the item's Properties for its Menu object path, then makes a
 * blocking call with a five-second timeout. readEntry decodes GetLayout's nested layout into
 * MenuEntry trees, and the MenuEvent operators marshal EventGroup entries once sendEventGroup has
 * registered them.
 */
#include "ui/FakeStatusNotifierWatcher.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDateTime>

namespace quillet::test {

namespace {
const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kMenu = QStringLiteral("com.canonical.dbusmenu");

// A layout is a structure of id, property map and an array of variants, each holding a child
// layout; recursion reads every level, keeping the children in order.
void readEntry(const QDBusArgument& argument, MenuEntry& entry) {
    argument.beginStructure();
    argument >> entry.id;
    argument >> entry.properties;
    argument.beginArray();
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        MenuEntry inner;
        readEntry(child.variant().value<QDBusArgument>(), inner);
        entry.children.append(inner);
    }
    argument.endArray();
    argument.endStructure();
}

// Returns an empty path when Get fails or its answer holds no object path; only readMenu checks
// for that.
QString menuPath(QDBusConnection bus, const QString& service) {
    QDBusMessage get = QDBusMessage::createMethodCall(
        service, QStringLiteral("/StatusNotifierItem"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QStringLiteral("org.kde.StatusNotifierItem") << QStringLiteral("Menu");
    const QDBusMessage reply = bus.call(get, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage)
        return {};
    return reply.arguments()
        .value(0)
        .value<QDBusVariant>()
        .variant()
        .value<QDBusObjectPath>()
        .path();
}
} // namespace

FakeStatusNotifierWatcher::FakeStatusNotifierWatcher(QDBusConnection bus)
    : m_bus(std::move(bus)) {
    // Registered without SubPath, so only calls on exactly this path arrive.
    m_bus.registerVirtualObject(QStringLiteral("/StatusNotifierWatcher"), this);
    m_bus.registerService(kWatcher);
}

FakeStatusNotifierWatcher::~FakeStatusNotifierWatcher() {
    m_bus.unregisterService(kWatcher);
    m_bus.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
}

QString FakeStatusNotifierWatcher::introspect(const QString&) const {
    return QStringLiteral(R"(<interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
  <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
  <signal name="StatusNotifierHostRegistered"/>
</interface>
)");
}

bool FakeStatusNotifierWatcher::handleMessage(const QDBusMessage& message,
                                              const QDBusConnection& connection) {
    const QString member = message.member();
    if (message.interface() == QLatin1String("org.freedesktop.DBus.Properties")) {
        // Get's second argument names the property; GetAll has a single argument, so the name is
        // empty there and its branch builds the whole map instead.
        const QString property = message.arguments().value(1).toString();
        QVariant value;
        if (property == QLatin1String("IsStatusNotifierHostRegistered"))
            value = true;
        else if (property == QLatin1String("ProtocolVersion"))
            value = 0;
        else if (property == QLatin1String("RegisteredStatusNotifierItems"))
            value = m_items;
        if (member == QLatin1String("GetAll")) {
            connection.send(message.createReply(QVariant::fromValue(
                QVariantMap{{QStringLiteral("IsStatusNotifierHostRegistered"), true},
                            {QStringLiteral("ProtocolVersion"), 0},
                            {QStringLiteral("RegisteredStatusNotifierItems"), m_items}})));
        } else {
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(value))));
        }
        return true;
    }
    if (member == QLatin1String("RegisterStatusNotifierItem")) {
        QString service = message.arguments().value(0).toString();
        // A name starting with ':' or holding a dot is a bus name; anything else, such as
        // "/StatusNotifierItem", is taken as an object path on the sender.
        if (!service.startsWith(QLatin1Char(':')) && !service.contains(QLatin1Char('.')))
            service = message.service(); // an object path: the item lives at the sender
        // Nothing is checked for repeats: every call appends, so the same item registered twice is
        // listed twice.
        m_items.append(service);
        connection.send(message.createReply());
        return true;
    }
    if (member == QLatin1String("RegisterStatusNotifierHost")) {
        // A host's registration is acknowledged but not recorded.
        connection.send(message.createReply());
        return true;
    }
    return false;
}

QString MenuEntry::shortcut() const {
    const QVariant raw = properties.value(QStringLiteral("shortcut"));
    if (!raw.isValid())
        return {};
    // The property is an array of chords, each an array of key names; only the first chord is
    // kept, so [["Control","Shift","L"]] gives "Control+Shift+L".
    QList<QStringList> chords;
    const QDBusArgument argument = raw.value<QDBusArgument>();
    argument >> chords;
    return chords.isEmpty() ? QString() : chords.first().join(QLatin1Char('+'));
}

// `error` is written through without a null check, so callers must pass one; it is set only when
// the menu can't be read.
MenuEntry readMenu(QDBusConnection bus, const QString& service, QString* error) {
    const QString path = menuPath(bus, service);
    if (path.isEmpty()) {
        *error = QStringLiteral("the item has no menu");
        return {};
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(service, path, kMenu, QStringLiteral("GetLayout"));
    // Parent 0 with depth -1 asks for the whole tree from the root, and an empty list asks for
    // every property.
    call << 0 << -1 << QStringList();
    const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        *error = reply.errorMessage();
        return {};
    }
    MenuEntry root;
    // The reply's first argument is the layout's revision; the tree is the second.
    readEntry(reply.arguments().value(1).value<QDBusArgument>(), root);
    return root;
}

void clickMenuItem(QDBusConnection bus, const QString& service, int id) {
    QDBusMessage call = QDBusMessage::createMethodCall(service, menuPath(bus, service), kMenu,
                                                       QStringLiteral("Event"));
    // The event's data is an empty string and its timestamp the current time in seconds; the reply
    // is not examined.
    call << id << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(QString()))
         << uint(QDateTime::currentSecsSinceEpoch());
    bus.call(call, QDBus::Block, 5000);
}

// As libdbusmenu's client writes an event: an int32 0 as its data, the time in seconds.
QDBusArgument& operator<<(QDBusArgument& out, const MenuEvent& event) {
    out.beginStructure();
    out << event.id << event.type << QDBusVariant(QVariant::fromValue(0))
        << uint(QDateTime::currentSecsSinceEpoch());
    out.endStructure();
    return out;
}

// The data and timestamp are read only to step past them and then dropped.
const QDBusArgument& operator>>(const QDBusArgument& in, MenuEvent& event) {
    QDBusVariant data;
    uint timestamp = 0;
    in.beginStructure();
    in >> event.id >> event.type >> data >> timestamp;
    in.endStructure();
    return in;
}

QList<int> sendEventGroup(QDBusConnection bus, const QString& service,
                          const QList<MenuEvent>& events, QString* error) {
    QDBusMessage call = QDBusMessage::createMethodCall(service, menuPath(bus, service), kMenu,
                                                       QStringLiteral("EventGroup"));
    // The types are registered before `events` is wrapped, so the list is sent as an array of
    // structures.
    qDBusRegisterMetaType<MenuEvent>();
    qDBusRegisterMetaType<QList<MenuEvent>>();
    call << QVariant::fromValue(events);
    const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        *error = reply.errorMessage();
        return {};
    }
    // The reply's first argument is the list of ids the menu did not know.
    return qdbus_cast<QList<int>>(reply.arguments().value(0));
}

std::pair<QList<int>, QList<int>> aboutToShowGroup(QDBusConnection bus, const QString& service,
                                                   const QList<int>& ids, QString* error) {
    QDBusMessage call = QDBusMessage::createMethodCall(service, menuPath(bus, service), kMenu,
                                                       QStringLiteral("AboutToShowGroup"));
    call << QVariant::fromValue(ids);
    const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
    // A good reply carries two lists: the ids that need an update, then the ids not found.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2) {
        *error = reply.errorMessage();
        return {};
    }
    return {qdbus_cast<QList<int>>(reply.arguments()[0]),
            qdbus_cast<QList<int>>(reply.arguments()[1])};
}

} // namespace quillet::test
