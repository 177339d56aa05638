/*
 * Publishes the tray icon as a D-Bus object on the StatusNotifierItem interface. Registered as a
 * virtual object, it answers every Properties call with the full map from properties(), describes
 * itself with its introspection XML, and turns Activate, SecondaryActivate and ContextMenu into
 * the handlers: each call is replied to first, and its handler runs later from the event loop. The
 * icon is rendered once, at construction, into big-endian ARGB pixmaps at up to six sizes. Only
 * the tooltip's description changes; setDescription emits NewToolTip so that hosts read it again.
 */
#include "app/shell/StatusNotifierItem.h"

#include "app/shell/DBusProperties.h"

#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QImage>
#include <QtEndian>

namespace quillet::shell {

namespace {

// Calls naming another interface, other than Properties, are left unhandled.
const QString kInterface = QStringLiteral("org.kde.StatusNotifierItem");

// The tooltip: (icon name, icon pixmaps, title, description).
struct SniToolTip {
    QString iconName;
    QList<SniPixmap> pixmaps;
    QString title;
    QString description;
};

// Marshalled as (sa(iiay)ss); the field order must match the ToolTip signature in introspect().
QDBusArgument& operator<<(QDBusArgument& out, const SniToolTip& tip) {
    out.beginStructure();
    out << tip.iconName << tip.pixmaps << tip.title << tip.description;
    out.endStructure();
    return out;
}
const QDBusArgument& operator>>(const QDBusArgument& in, SniToolTip& tip) {
    in.beginStructure();
    in >> tip.iconName >> tip.pixmaps >> tip.title >> tip.description;
    in.endStructure();
    return in;
}

QList<SniPixmap> pixmapsOf(const QIcon& icon) {
    QList<SniPixmap> pixmaps;
    // Sizes whose rendering comes out null are skipped, so the list may hold fewer than six.
    for (int size : {16, 22, 24, 32, 48, 64}) {
        const QImage image =
            icon.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32);
        if (image.isNull())
            continue;
        // Four bytes per pixel: a 22×22 image takes 1936 bytes.
        QByteArray data(qsizetype(image.width()) * image.height() * 4, Qt::Uninitialized);
        auto* out = reinterpret_cast<quint32*>(data.data());
        for (int y = 0; y < image.height(); ++y) {
            const auto* line = reinterpret_cast<const quint32*>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x)
                *out++ = qToBigEndian(line[x]);
        }
        pixmaps.append({image.width(), image.height(), data});
    }
    return pixmaps;
}

} // namespace

// Marshalled as (iiay), the element type of every pixmap property in introspect().
QDBusArgument& operator<<(QDBusArgument& out, const SniPixmap& pixmap) {
    out.beginStructure();
    out << pixmap.width << pixmap.height << pixmap.argb;
    out.endStructure();
    return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, SniPixmap& pixmap) {
    in.beginStructure();
    in >> pixmap.width >> pixmap.height >> pixmap.argb;
    in.endStructure();
    return in;
}

} // namespace quillet::shell

Q_DECLARE_METATYPE(quillet::shell::SniToolTip)

namespace quillet::shell {

StatusNotifierItem::StatusNotifierItem(QDBusConnection bus, const QIcon& icon,
                                       const QString& menuPath, Handlers handlers)
    : m_bus(std::move(bus))
    , m_pixmaps(pixmapsOf(icon))
    , m_menuPath(menuPath)
    , m_handlers(std::move(handlers)) {
    // Registered before the object goes on the bus, so the first Properties call can already
    // marshal pixmaps and the tooltip.
    qDBusRegisterMetaType<SniPixmap>();
    qDBusRegisterMetaType<QList<SniPixmap>>();
    qDBusRegisterMetaType<SniToolTip>();
    m_registered = m_bus.registerVirtualObject(QLatin1String(kPath), this);
}

StatusNotifierItem::~StatusNotifierItem() {
    // Unregisters only what the constructor managed to register.
    if (m_registered)
        m_bus.unregisterObject(QLatin1String(kPath));
}

void StatusNotifierItem::setDescription(const QString& description) {
    // An unchanged description sends no signal, so repeated status updates don't make hosts
    // re-read the tooltip.
    if (description == m_description)
        return;
    m_description = description;
    if (m_registered)
        m_bus.send(QDBusMessage::createSignal(QLatin1String(kPath),
                                              QStringLiteral("org.kde.StatusNotifierItem"),
                                              QStringLiteral("NewToolTip")));
}

// Built anew on each call, so the tooltip always carries the current description. The icon names
// are empty, leaving the pixmaps to carry the icon.
QVariantMap StatusNotifierItem::properties() const {
    const QString title = QStringLiteral("Quillet");
    return {
        {QStringLiteral("Category"), QStringLiteral("ApplicationStatus")},
        {QStringLiteral("Id"), QStringLiteral("quillet")},
        {QStringLiteral("Title"), title},
        {QStringLiteral("Status"), QStringLiteral("Active")},
        {QStringLiteral("WindowId"), 0},
        {QStringLiteral("IconName"), QString()},
        {QStringLiteral("IconPixmap"), QVariant::fromValue(m_pixmaps)},
        {QStringLiteral("OverlayIconName"), QString()},
        {QStringLiteral("OverlayIconPixmap"), QVariant::fromValue(QList<SniPixmap>())},
        {QStringLiteral("AttentionIconName"), QString()},
        {QStringLiteral("AttentionIconPixmap"), QVariant::fromValue(QList<SniPixmap>())},
        {QStringLiteral("AttentionMovieName"), QString()},
        {QStringLiteral("ToolTip"), QVariant::fromValue(SniToolTip{{}, {}, title, m_description})},
        // Not a menu only: a primary click is Activate, the menu comes from a secondary one.
        {QStringLiteral("ItemIsMenu"), false},
        {QStringLiteral("Menu"), QVariant::fromValue(QDBusObjectPath(m_menuPath))},
    };
}

// The argument is ignored: the one interface is described whatever path is asked.
QString StatusNotifierItem::introspect(const QString&) const {
    return QStringLiteral(R"xml(<interface name="org.kde.StatusNotifierItem">
  <property name="Category" type="s" access="read"/>
  <property name="Id" type="s" access="read"/>
  <property name="Title" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="WindowId" type="i" access="read"/>
  <property name="IconName" type="s" access="read"/>
  <property name="IconPixmap" type="a(iiay)" access="read"/>
  <property name="OverlayIconName" type="s" access="read"/>
  <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
  <property name="AttentionIconName" type="s" access="read"/>
  <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
  <property name="AttentionMovieName" type="s" access="read"/>
  <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
  <property name="ItemIsMenu" type="b" access="read"/>
  <property name="Menu" type="o" access="read"/>
  <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
  <signal name="NewTitle"/>
  <signal name="NewIcon"/>
  <signal name="NewAttentionIcon"/>
  <signal name="NewOverlayIcon"/>
  <signal name="NewToolTip"/>
  <signal name="NewStatus"><arg name="status" type="s"/></signal>
</interface>
)xml");
}

bool StatusNotifierItem::handleMessage(const QDBusMessage& message,
                                       const QDBusConnection& connection) {
    const QString member = message.member();
    const QVariantList args = message.arguments();
    // Every Properties method gets the whole map, and answerPropertiesCall picks what the call
    // asks for.
    if (message.interface() == QLatin1String("org.freedesktop.DBus.Properties")) {
        const QVariantMap all = properties();
        answerPropertiesCall(message, connection, all);
        return true;
    }
    // A call with no interface is treated as one on this interface.
    if (message.interface() != kInterface && !message.interface().isEmpty())
        return false;
    // Answered first: what the click does may take a while (a window opens).
    const auto later = [this](std::function<void()> action) {
        if (action)
            QMetaObject::invokeMethod(this, std::move(action), Qt::QueuedConnection);
    };
    if (member == QLatin1String("Activate")) {
        connection.send(message.createReply());
        later(m_handlers.activate);
        return true;
    }
    if (member == QLatin1String("SecondaryActivate")) {
        connection.send(message.createReply());
        later(m_handlers.secondaryActivate);
        return true;
    }
    // A ContextMenu call without exactly two arguments falls through and returns false.
    if (member == QLatin1String("ContextMenu") && args.size() == 2) {
        connection.send(message.createReply());
        const int x = args[0].toInt(), y = args[1].toInt();
        if (m_handlers.contextMenu)
            later([this, x, y] { m_handlers.contextMenu(x, y); });
        return true;
    }
    // Scroll is acknowledged but does nothing.
    if (member == QLatin1String("Scroll")) {
        connection.send(message.createReply());
        return true;
    }
    return false;
}

} // namespace quillet::shell
