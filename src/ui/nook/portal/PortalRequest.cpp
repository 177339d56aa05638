/*
 * Runs one portal method call whose outcome arrives later as a Response signal on a Request
 * object, and hands that outcome to a callback once. start creates the request and subscribes to
 * the path predicted from the sender's unique name and a fresh token, then places the call. If the
 * reply names a different handle, the request follows that one instead. finish disconnects,
 * schedules deletion and calls done; a bus error finishes with other.
 */
#include "ui/nook/portal/PortalRequest.h"

#include "ui/nook/portal/Portal.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>

namespace quillet::nook::portal {

namespace {

const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");

QString nextToken() {
    static int counter = 0;
    // The counter is per process, so the tokens run "quillet1", "quillet2" and so on, and each
    // call in a run gets a new one.
    return QStringLiteral("quillet%1").arg(++counter);
}

// Where the portal puts the Request object of a call with `token`: the caller's unique name
// without its colon and with dots made underscores.
QString requestPath(const QDBusConnection& bus, const QString& token) {
    // For the unique name ":1.42", this gives "1_42".
    QString sender = bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
}

} // namespace

PortalRequest::PortalRequest(const QDBusConnection& bus, QObject* context, Done done)
    : QObject(context)
    , m_bus(bus)
    , m_done(std::move(done)) {}

void PortalRequest::start(const QDBusConnection& bus, const QString& interface,
                          const QString& method, QVariantList arguments, QObject* context,
                          Done done) {
    // The request is a child of context, so it is deleted along with context and done cannot run
    // afterwards.
    auto* request = new PortalRequest(bus, context, std::move(done));
    const QString token = nextToken();
    // Listening before the call starts: the response may come before the call's reply.
    request->follow(requestPath(bus, token));
    // The options map is taken off the end, or created when there are no arguments, so
    // handle_token is added to whatever options the caller passed.
    QVariantMap options = arguments.isEmpty() ? QVariantMap() : arguments.takeLast().toMap();
    options.insert(QStringLiteral("handle_token"), token);
    arguments.append(options);

    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(kService),
                                                       QLatin1String(kPath), interface, method);
    call.setArguments(arguments);
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), request);
    connect(watcher, &QDBusPendingCallWatcher::finished, request, [request, watcher] {
        watcher->deleteLater();
        const QDBusMessage reply = watcher->reply();
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            request->finish(other, {});
            return;
        }
        // Older portals choose the path themselves.
        const QString handle = qvariant_cast<QDBusObjectPath>(reply.arguments().first()).path();
        // When the reply's handle matches the predicted one, the existing subscription stays as it
        // is.
        if (!handle.isEmpty() && handle != request->m_handle)
            request->follow(handle);
    });
}

void PortalRequest::follow(const QString& handle) {
    // Dropping the old subscription first means a Response on the predicted path can't finish the
    // request once the portal has named another path.
    if (!m_handle.isEmpty())
        m_bus.disconnect(QLatin1String(kService), m_handle, kRequestInterface,
                         QStringLiteral("Response"), this, SLOT(onResponse(uint, QVariantMap)));
    m_handle = handle;
    m_bus.connect(QLatin1String(kService), m_handle, kRequestInterface, QStringLiteral("Response"),
                  this, SLOT(onResponse(uint, QVariantMap)));
}

void PortalRequest::onResponse(uint response, const QVariantMap& results) {
    finish(response, results);
}

void PortalRequest::finish(uint response, const QVariantMap& results) {
    // m_done is cleared by the first finish, so a Response after a bus error, or a bus error after
    // a Response, is ignored.
    if (!m_done)
        return;
    m_bus.disconnect(QLatin1String(kService), m_handle, kRequestInterface,
                     QStringLiteral("Response"), this, SLOT(onResponse(uint, QVariantMap)));
    // done is moved out before it runs, so a call that reaches finish from inside done returns
    // early.
    const Done done = std::exchange(m_done, nullptr);
    deleteLater();
    done(response, results);
}

} // namespace quillet::nook::portal
