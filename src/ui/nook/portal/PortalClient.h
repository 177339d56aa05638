#pragma once

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>

namespace quillet::nook::portal {

// The application's side of the desktop portal on one bus connection. Outside a sandbox the
// portal knows an application only by the name it registers (the basename of its desktop
// entry), and only if that happens before its first portal call; recent portals refuse global
// shortcuts to an application without one. Portal calls therefore wait for the registration's
// answer, whatever it is. Older portals (before xdg-desktop-portal 1.19) don't offer it and
// name a program by the systemd unit it runs in instead: the process then first moves into a
// scope named for the application (see AppScope.h), and the calls go ahead once it is there or
// the service manager isn't.
class PortalClient : public QObject {
    Q_OBJECT
public:
    // An empty `appId` registers nothing.
    PortalClient(QDBusConnection bus, const QString& appId);
    QDBusConnection bus() const { return m_bus; } // a shared handle, cheap to copy

    // Runs `call` on the main thread once the registration is answered (at once when there is
    // none to wait for), unless `context` is gone by then.
    void whenReady(QObject* context, std::function<void()> call);

private:
    void ready();

    QDBusConnection m_bus;
    bool m_ready = true;
    QList<QPair<QPointer<QObject>, std::function<void()>>> m_waiting;
};

} // namespace quillet::nook::portal
