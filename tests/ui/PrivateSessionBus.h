#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace quillet::test {

// A D-Bus session bus of the test's own: a dbus-daemon that activates no services, so only
// what the test puts on it is there. `connect` opens a named connection to it; every
// connection is closed and the daemon stopped with the object. Its absence is reported by
// `error`.
class PrivateSessionBus {
public:
    PrivateSessionBus();
    ~PrivateSessionBus();
    const QString& error() const { return m_error; }
    // For programs the test starts: their DBUS_SESSION_BUS_ADDRESS.
    const QString& address() const { return m_address; }
    QDBusConnection connect(const QString& name);

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
    QString m_error;
    QStringList m_connections;
};

} // namespace quillet::test
