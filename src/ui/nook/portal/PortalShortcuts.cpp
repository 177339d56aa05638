/*
 * Registers the program's three global hotkeys with the GlobalShortcuts portal and turns its
 * Activated signals into calls of pressed with 1 to 3. registerHotKeys waits for the PortalClient,
 * then createSession opens a session through a PortalRequest. On success, bind stores the session
 * and asks BindShortcuts for the fixed list in kShortcuts. Its answer and later ShortcutsChanged
 * signals set each hotkey's binding, and signals for other sessions are ignored. The destructor
 * closes any session that was opened.
 */
#include "ui/nook/portal/PortalShortcuts.h"

#include "ui/nook/portal/Portal.h"
#include "ui/nook/portal/PortalRequest.h"

#include <QDBusMessage>
#include <QDBusMetaType>

namespace quillet::nook::portal {

namespace {

const QString kInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");

struct ShortcutSpec {
    const char* id;
    const char* description;
    const char* trigger; // in the XDG shortcuts notation
};

// Order matters here: an entry's index is its position in the bindings, and that index plus one is
// the number passed to pressed.
constexpr ShortcutSpec kShortcuts[] = {
    {"surfacePicker", "Show or hide the answer picker", "CTRL+SHIFT+space"},
    {"toggleListen", "Start or stop listening", "CTRL+SHIFT+l"},
    {"captureQuestion", "Save the interviewer's last question for later", "CTRL+SHIFT+q"},
};

// The session handle is a string in the portal's documentation and an object path in some
// implementations.
QString sessionHandle(const QVariant& value) {
    // Any other type, or a missing value, gives an empty string, which createSession treats as a
    // failure.
    if (value.metaType() == QMetaType::fromType<QDBusObjectPath>())
        return qvariant_cast<QDBusObjectPath>(value).path();
    return value.metaType() == QMetaType::fromType<QString>() ? value.toString() : QString();
}

} // namespace

// Marshals a shortcut as (sa{sv}), the element type of the a(sa{sv}) list that BindShortcuts
// takes.
QDBusArgument& operator<<(QDBusArgument& out, const PortalShortcut& shortcut) {
    out.beginStructure();
    out << shortcut.id << shortcut.properties;
    out.endStructure();
    return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, PortalShortcut& shortcut) {
    in.beginStructure();
    in >> shortcut.id >> shortcut.properties;
    in.endStructure();
    return in;
}

PortalShortcuts::PortalShortcuts(std::shared_ptr<PortalClient> client,
                                 std::function<void(int)> pressed,
                                 std::function<void()> unavailable)
    : m_client(std::move(client))
    , m_pressed(std::move(pressed))
    , m_unavailable(std::move(unavailable)) {
    // Registering here comes before any marshalling of shortcuts in bind or demarshalling in
    // follow.
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<QList<PortalShortcut>>();
}

PortalShortcuts::~PortalShortcuts() {
    // Without a session there is nothing to close. Close is sent without waiting for a reply.
    if (m_session.isEmpty())
        return;
    bus().send(QDBusMessage::createMethodCall(QLatin1String(kService), m_session,
                                              QStringLiteral("org.freedesktop.portal.Session"),
                                              QStringLiteral("Close")));
}

QList<PortalShortcut> PortalShortcuts::shortcuts() {
    QList<PortalShortcut> list;
    // Each spec becomes an entry with its description and preferred trigger; the desktop may
    // choose a different trigger.
    for (const ShortcutSpec& spec : kShortcuts)
        list.append({QLatin1String(spec.id),
                     {{QStringLiteral("description"), QString::fromUtf8(spec.description)},
                      {QStringLiteral("preferred_trigger"), QLatin1String(spec.trigger)}}});
    return list;
}

void PortalShortcuts::registerHotKeys() {
    // Only the first call does anything, so unavailable is reported at most once from here.
    if (m_registered)
        return;
    m_registered = true;
    if (!bus().isConnected()) {
        if (m_unavailable)
            m_unavailable();
        return;
    }
    m_client->whenReady(this, [this] { createSession(); });
}

void PortalShortcuts::createSession() {
    // Activated is connected before the session exists, and onActivated drops signals until
    // m_session is set.
    bus().connect(QLatin1String(kService), QLatin1String(kPath), kInterface,
                  QStringLiteral("Activated"), this, SLOT(onActivated(QDBusMessage)));
    // A fixed session token is used for this connection.
    const QVariantMap options{{QStringLiteral("session_handle_token"), QStringLiteral("quillet")}};
    PortalRequest::start(bus(), kInterface, QStringLiteral("CreateSession"), {options}, this,
                         [this](uint response, const QVariantMap& results) {
                             // A cancelled or failed request, or a success without a usable
                             // handle, counts as the portal being unavailable.
                             const QString session =
                                 sessionHandle(results.value(QStringLiteral("session_handle")));
                             if (response == PortalRequest::success && !session.isEmpty())
                                 bind(session);
                             else if (m_unavailable)
                                 m_unavailable();
                         });
}

void PortalShortcuts::bind(const QString& session) {
    m_session = session;
    bus().connect(QLatin1String(kService), QLatin1String(kPath), kInterface,
                  QStringLiteral("ShortcutsChanged"), this, SLOT(onShortcutsChanged(QDBusMessage)));
    // The arguments follow BindShortcuts(o session, a(sa{sv}) shortcuts, s parent_window, a{sv}
    // options), with no parent window given.
    const QVariantList arguments{QVariant::fromValue(QDBusObjectPath(session)),
                                 QVariant::fromValue(shortcuts()), QString(), QVariantMap()};
    PortalRequest::start(bus(), kInterface, QStringLiteral("BindShortcuts"), arguments, this,
                         [this](uint response, const QVariantMap& results) {
                             if (response != PortalRequest::success) {
                                 // The user (or the desktop) said no: nothing binds them.
                                 setBindings(all(HotKeyBinding::unbound));
                                 return;
                             }
                             const QVariant bound = results.value(QStringLiteral("shortcuts"));
                             if (!bound.isValid()) // the portal didn't say which: all of them
                                 setBindings(all(HotKeyBinding::byDesktop));
                             else
                                 follow(qdbus_cast<QList<PortalShortcut>>(bound));
                         });
}

// The shortcuts the desktop has bound now; those it doesn't list are unbound.
void PortalShortcuts::follow(const QList<PortalShortcut>& bound) {
    // Starts with every hotkey unbound, then marks as byDesktop each spec whose id appears in the
    // list; unknown ids are skipped. If only "toggleListen" is listed, hotkey 2 is bound and
    // hotkeys 1 and 3 stay unbound.
    HotKeyBindings bindings = all(HotKeyBinding::unbound);
    for (const PortalShortcut& shortcut : bound)
        for (int i = 0; i < int(std::size(kShortcuts)); ++i)
            if (shortcut.id == QLatin1String(kShortcuts[i].id))
                bindings[size_t(i)] = HotKeyBinding::byDesktop;
    setBindings(bindings);
}

// ShortcutsChanged(o session_handle, a(sa{sv}) shortcuts): the user changed them in the
// desktop's settings.
void PortalShortcuts::onShortcutsChanged(const QDBusMessage& message) {
    const QVariantList arguments = message.arguments();
    // Signals for another session, or signals that arrive before bind, are dropped.
    if (m_session.isEmpty() || arguments.size() < 2 ||
        qvariant_cast<QDBusObjectPath>(arguments[0]).path() != m_session)
        return;
    follow(qdbus_cast<QList<PortalShortcut>>(arguments[1]));
}

// Activated(o session_handle, s shortcut_id, t timestamp, a{sv} options)
void PortalShortcuts::onActivated(const QDBusMessage& message) {
    const QVariantList arguments = message.arguments();
    if (m_session.isEmpty() || arguments.size() < 2 ||
        qvariant_cast<QDBusObjectPath>(arguments[0]).path() != m_session)
        return;
    const QString shortcutId = arguments[1].toString();
    // An unknown id calls nothing, and "captureQuestion" calls pressed(3).
    for (int i = 0; i < int(std::size(kShortcuts)); ++i)
        if (shortcutId == QLatin1String(kShortcuts[i].id))
            m_pressed(i + 1);
}

} // namespace quillet::nook::portal

namespace quillet::nook::portal {

// Returns PortalShortcuts behind the GlobalHotKey interface.
std::unique_ptr<GlobalHotKey> createGlobalHotKey(std::shared_ptr<PortalClient> client,
                                                 std::function<void(int)> pressed,
                                                 std::function<void()> unavailable) {
    return std::make_unique<PortalShortcuts>(std::move(client), std::move(pressed),
                                             std::move(unavailable));
}

} // namespace quillet::nook::portal
