#include "ui/nook/portal/PortalClient.h"

#include "ui/nook/portal/AppScope.h"
#include "ui/nook/portal/Portal.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QVariantMap>

namespace quillet::nook::portal {

PortalClient::PortalClient(QDBusConnection bus, const QString& appId)
    : m_bus(std::move(bus)) {
    if (appId.isEmpty() || !m_bus.isConnected())
        return;
    m_ready = false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QLatin1String(kService), QLatin1String(kPath),
        QStringLiteral("org.freedesktop.host.portal.Registry"), QStringLiteral("Register"));
    call.setArguments({appId, QVariantMap()});
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, appId] {
        watcher->deleteLater();
        if (watcher->isError() &&
            watcher->error().type() != QDBusError::AccessDenied) { // a portal without registry
            // It knows a program outside a sandbox by the unit it runs in: one named for the
            // application, as a desktop launching its entry would have made.
            enterAppScope(m_bus, appId, this, [this] { ready(); });
            return;
        }
        ready(); // named, or refused: the portal still answers calls
    });
}

void PortalClient::whenReady(QObject* context, std::function<void()> call) {
    if (m_ready)
        call();
    else
        m_waiting.append({context, std::move(call)});
}

void PortalClient::ready() {
    m_ready = true;
    const auto waiting = std::exchange(m_waiting, {});
    for (const auto& [context, call] : waiting)
        if (context)
            call();
}

} // namespace quillet::nook::portal
