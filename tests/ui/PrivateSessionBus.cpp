/*
 * Starts a `dbus-daemon` of the test's own from a config file written into a temporary folder. It
 * reads the bus address the daemon prints and sets `m_error` when any step fails. `connect`
 * remembers each connection name so the destructor can close them before stopping the daemon.
 */
#include "ui/PrivateSessionBus.h"

#include <QFile>

namespace quillet::test {

PrivateSessionBus::PrivateSessionBus() {
    const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) {
        m_error = QStringLiteral("cannot write the bus configuration");
        return;
    }
    // The policy lets any client claim any name and send anywhere, so fakes can claim portal and
    // systemd names. The listen address puts the socket inside the temporary folder.
    file.write(
        QStringLiteral(
            R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=%1</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)")
            .arg(m_dir.path())
            .toUtf8());
    file.close();
    // `--nofork` keeps the daemon as this `QProcess`, and `--print-address=1` writes the address
    // to its standard output.
    m_daemon.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                    QStringLiteral("--print-address=1")});
    if (!m_daemon.waitForStarted(5000)) {
        m_error = QStringLiteral("dbus-daemon could not be started: ") + m_daemon.errorString();
        return;
    }
    // The address is printed once the bus accepts connections.
    QByteArray out;
    // Reads until a full line has arrived, or until 10 seconds pass with no output.
    while (!out.contains('\n') && m_daemon.waitForReadyRead(10000))
        out += m_daemon.readAllStandardOutput();
    m_address = QString::fromUtf8(out).trimmed();
    if (m_address.isEmpty())
        m_error = QStringLiteral("dbus-daemon printed no address: ") +
                  QString::fromLocal8Bit(m_daemon.readAllStandardError());
}

PrivateSessionBus::~PrivateSessionBus() {
    // Connections are closed while the daemon still runs.
    for (const QString& name : m_connections)
        QDBusConnection::disconnectFromBus(name);
    if (m_daemon.state() == QProcess::NotRunning)
        return;
    m_daemon.terminate();
    // Asks the daemon to stop first and kills it only after 5 seconds without an exit.
    if (!m_daemon.waitForFinished(5000)) {
        m_daemon.kill();
        m_daemon.waitForFinished(2000);
    }
}

QDBusConnection PrivateSessionBus::connect(const QString& name) {
    m_connections.append(name);
    // If the daemon gave no address, the connection returned is not connected.
    return QDBusConnection::connectToBus(m_address, name);
}

} // namespace quillet::test
