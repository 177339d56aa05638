#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <functional>

namespace quillet::nook::portal {

// The unit name desktops give an application they launch, "app-<appId>-<pid>.scope": the
// name by which portals without the host registry (xdg-desktop-portal before 1.19, Debian 12's
// 1.16 among them) know a program that runs outside a sandbox.
QString appScopeName(const QString& appId, qint64 pid);

// Whether the control group line of /proc/self/cgroup (`cgroup`) already places the process in
// a unit named for `appId` (a desktop that launched it from its entry did so).
bool inAppScope(const QByteArray& cgroup, const QString& appId);

// Moves this process into a scope of its own named for `appId`, asking the user's service
// manager (systemd --user, on the session bus) as launchers do. `done` runs on `context`'s
// thread once the process is in its scope or the manager refused or isn't there, and never
// once `context` is gone.
void enterAppScope(QDBusConnection bus, const QString& appId, QObject* context,
                   std::function<void()> done);

} // namespace quillet::nook::portal
