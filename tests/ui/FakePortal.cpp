/*
 * Serves a fake desktop portal as a D-Bus virtual object: the constructor claims the portal's path
 * and name, handleMessage answers setting reads, registration, GlobalShortcuts sessions, shortcut
 * binding and Close, and the public methods either change how later calls are answered or send
 * signals on the bus. Every call's member is logged before it is handled. State that both the test
 * thread and the bus thread touch is read and written under m_mutex. CreateSession and
 * BindShortcuts are answered through answerRequest, which replies with a request handle and then
 * emits that request's Response.
 */
#include "ui/FakePortal.h"

#include "ui/nook/portal/Portal.h"
#include "ui/nook/portal/PortalShortcuts.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>

#include <gtest/gtest.h>

namespace quillet::test {

using nook::portal::kPath;
using nook::portal::kService;

namespace {

// Turns the caller's bus name into the path segment a portal uses: the first character is dropped
// and dots become underscores, so ":1.42" gives "1_42".
QString senderPart(const QDBusMessage& message) {
    QString sender = message.service().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return sender;
}

// An absent key gives an empty string, so the path built from it then ends in a slash.
QString token(const QVariantMap& options, const QString& key) {
    return options.value(key).toString();
}

} // namespace

FakePortal::FakePortal(QDBusConnection bus)
    : m_bus(std::move(bus)) {
    // Both the type and its list are registered before any call arrives, so BindShortcuts can
    // decode its shortcut list and boundList's result can be marshalled.
    qDBusRegisterMetaType<nook::portal::PortalShortcut>();
    qDBusRegisterMetaType<QList<nook::portal::PortalShortcut>>();
    // SubPath lets calls on paths beneath kPath reach handleMessage as well as calls on kPath
    // itself.
    EXPECT_TRUE(m_bus.registerVirtualObject(QLatin1String(kPath), this, QDBusConnection::SubPath));
    EXPECT_TRUE(m_bus.registerService(QLatin1String(kService)));
}

FakePortal::~FakePortal() {
    m_bus.unregisterService(QLatin1String(kService));
    m_bus.unregisterObject(QLatin1String(kPath), QDBusConnection::UnregisterTree);
}

void FakePortal::setSetting(const QString& space, const QString& key, const QVariant& value) {
    QMutexLocker lock(&m_mutex);
    // The key is "space/key", the same form Read builds from its two arguments.
    m_settings.insert(space + QLatin1Char('/') + key, value);
}

void FakePortal::changeSetting(const QString& space, const QString& key, const QVariant& value) {
    // The value is stored before the signal goes out, so a client that reads again on
    // SettingChanged already gets the new one.
    setSetting(space, key, value);
    QDBusMessage signal = QDBusMessage::createSignal(
        QLatin1String(kPath), QStringLiteral("org.freedesktop.portal.Settings"),
        QStringLiteral("SettingChanged"));
    // Unlike Read's reply, the signal wraps the value in a single variant.
    signal << space << key << QVariant::fromValue(QDBusVariant(value));
    m_bus.send(signal);
}

void FakePortal::activate(const QString& shortcutId, QString session) {
    if (session.isEmpty())
        session = this->session();
    QDBusMessage signal = QDBusMessage::createSignal(
        QLatin1String(kPath), QStringLiteral("org.freedesktop.portal.GlobalShortcuts"),
        QStringLiteral("Activated"));
    // The timestamp is a fixed 1000 and the options map is empty.
    signal << QVariant::fromValue(QDBusObjectPath(session)) << shortcutId << qulonglong(1000)
           << QVariantMap();
    m_bus.send(signal);
}

void FakePortal::answerBindWith(uint response, std::optional<QStringList> boundIds) {
    QMutexLocker lock(&m_mutex);
    m_bindResponse = response;
    // With no ids given, BindShortcuts reports back exactly the ids it was asked to bind.
    m_boundIds = std::move(boundIds);
}

void FakePortal::setOffersGlobalShortcuts(bool offers) {
    QMutexLocker lock(&m_mutex);
    m_offersShortcuts = offers;
}

namespace {
// Each id is described by itself, with "Ctrl+Shift" as its trigger description.
QList<nook::portal::PortalShortcut> boundList(const QStringList& ids) {
    QList<nook::portal::PortalShortcut> list;
    for (const QString& id : ids)
        list.append({id,
                     {{QStringLiteral("description"), id},
                      {QStringLiteral("trigger_description"), QStringLiteral("Ctrl+Shift")}}});
    return list;
}
} // namespace

void FakePortal::changeShortcuts(const QStringList& ids) {
    QDBusMessage signal = QDBusMessage::createSignal(
        QLatin1String(kPath), QStringLiteral("org.freedesktop.portal.GlobalShortcuts"),
        QStringLiteral("ShortcutsChanged"));
    signal << QVariant::fromValue(QDBusObjectPath(session()))
           << QVariant::fromValue(boundList(ids));
    m_bus.send(signal);
}

QString FakePortal::session() const {
    QMutexLocker lock(&m_mutex);
    return m_session;
}

QStringList FakePortal::bound() const {
    QMutexLocker lock(&m_mutex);
    return m_bound;
}

void FakePortal::setOffersRegistry(bool offers) {
    QMutexLocker lock(&m_mutex);
    m_offersRegistry = offers;
}

void FakePortal::holdRegistration() {
    QMutexLocker lock(&m_mutex);
    m_holdRegistration = true;
}

// The held replies go out in the order their calls arrived; exchange empties the list, so a later
// hold starts fresh.
void FakePortal::releaseRegistration() {
    QMutexLocker lock(&m_mutex);
    m_holdRegistration = false;
    for (const QDBusMessage& reply : std::exchange(m_heldReplies, {}))
        m_bus.send(reply);
}

QString FakePortal::registeredAppId() const {
    QMutexLocker lock(&m_mutex);
    return m_registered;
}

QStringList FakePortal::calls() const {
    QMutexLocker lock(&m_mutex);
    return m_calls;
}

QStringList FakePortal::closedSessions() const {
    QMutexLocker lock(&m_mutex);
    return m_closed;
}

bool FakePortal::handleMessage(const QDBusMessage& message, const QDBusConnection& connection) {
    {
        QMutexLocker lock(&m_mutex);
        // Logged before any check, so calls that are refused or not handled appear in calls() too.
        m_calls.append(message.member());
    }
    const QString member = message.member();
    const QVariantList args = message.arguments();
    // Register and Read come before the GlobalShortcuts check below, so they are answered whatever
    // setOffersGlobalShortcuts says.
    if (member == QLatin1String("Register") && args.size() == 2) {
        QMutexLocker lock(&m_mutex);
        // The app id is recorded only while the registry is offered; otherwise the caller gets
        // UnknownMethod.
        if (m_offersRegistry)
            m_registered = args[0].toString();
        const QDBusMessage reply =
            m_offersRegistry ? message.createReply()
                             : message.createErrorReply(
                                   QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
                                   QStringLiteral("no such interface"));
        if (m_holdRegistration)
            m_heldReplies.append(reply);
        else
            connection.send(reply);
        return true;
    }
    if (member == QLatin1String("Read") && args.size() == 2) {
        QMutexLocker lock(&m_mutex);
        const QString key = args[0].toString() + QLatin1Char('/') + args[1].toString();
        if (!m_settings.contains(key)) {
            connection.send(
                message.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                                         QStringLiteral("no such setting")));
            return true;
        }
        // The setting is wrapped in a variant inside a variant, so a client unwraps twice to reach
        // it.
        const QDBusVariant inner(m_settings.value(key));
        connection.send(
            message.createReply(QVariant::fromValue(QDBusVariant(QVariant::fromValue(inner)))));
        return true;
    }
    // With the interface withheld, every GlobalShortcuts call gets UnknownMethod and nothing below
    // runs for it.
    if (message.interface() == QLatin1String("org.freedesktop.portal.GlobalShortcuts")) {
        QMutexLocker lock(&m_mutex);
        if (!m_offersShortcuts) {
            connection.send(message.createErrorReply(
                QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
                QStringLiteral("No such interface \"org.freedesktop.portal.GlobalShortcuts\"")));
            return true;
        }
    }
    if (member == QLatin1String("CreateSession") && args.size() == 1) {
        const QVariantMap options = qdbus_cast<QVariantMap>(args[0]);
        // For sender ":1.7" and token "s1" this gives
        // "/org/freedesktop/portal/desktop/session/1_7/s1", which becomes the session activate and
        // changeShortcuts default to.
        const QString session =
            QStringLiteral("/org/freedesktop/portal/desktop/session/%1/%2")
                .arg(senderPart(message), token(options, "session_handle_token"));
        {
            QMutexLocker lock(&m_mutex);
            m_session = session;
        }
        answerRequest(message, connection, {{QStringLiteral("session_handle"), session}});
        return true;
    }
    if (member == QLatin1String("BindShortcuts") && args.size() == 4) {
        const auto shortcuts = qdbus_cast<QList<nook::portal::PortalShortcut>>(args[1]);
        uint response = 0;
        QStringList ids;
        {
            QMutexLocker lock(&m_mutex);
            for (const auto& shortcut : shortcuts) {
                // A shortcut with no preferred_trigger is recorded as "id=".
                m_bound.append(
                    shortcut.id + QLatin1Char('=') +
                    shortcut.properties.value(QStringLiteral("preferred_trigger")).toString());
                ids.append(shortcut.id);
            }
            // The answer is copied out under the lock and sent after it is released.
            response = m_bindResponse;
            if (m_boundIds)
                ids = *m_boundIds;
        }
        // A non-zero response sends an empty result map with no shortcuts.
        answerRequest(message, connection,
                      response == 0 ? QVariantMap{{QStringLiteral("shortcuts"),
                                                   QVariant::fromValue(boundList(ids))}}
                                    : QVariantMap(),
                      response);
        return true;
    }
    // Close is accepted on any path and interface; the path is recorded as the closed session.
    if (member == QLatin1String("Close")) {
        QMutexLocker lock(&m_mutex);
        m_closed.append(message.path());
        connection.send(message.createReply());
        return true;
    }
    return false;
}

// Replies with the Request path the caller's handle token names, then sends its Response.
void FakePortal::answerRequest(const QDBusMessage& message, const QDBusConnection& connection,
                               const QVariantMap& results, uint response) {
    // The handle token is read from the last argument, which must be the options map:
    // CreateSession's only argument, BindShortcuts' fourth.
    const QVariantMap options = qdbus_cast<QVariantMap>(message.arguments().last());
    const QString handle = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                               .arg(senderPart(message), token(options, "handle_token"));
    // The reply carrying the handle goes before the Response signal, so the caller knows which
    // request path the signal belongs to.
    connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(handle))));
    QDBusMessage signal = QDBusMessage::createSignal(
        handle, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
    signal << response << results;
    connection.send(signal);
}

} // namespace quillet::test
