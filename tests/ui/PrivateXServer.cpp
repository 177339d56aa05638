/*
 * Starts an Xvfb of the test's own, learns its display number from Xvfb's own output and stops it
 * with the object, killing it if it will not stop. `xdotool` runs the tool as a child of this
 * process, so it uses this process's environment.
 */
#include "ui/PrivateXServer.h"

#include <gtest/gtest.h>

namespace quillet::test {

PrivateXServer::PrivateXServer(QSize size) {
    // -displayfd: Xvfb picks a free display itself and writes its number once it accepts
    // connections, so nothing has to guess or wait.
    const QString screen = QStringLiteral("%1x%2x24").arg(size.width()).arg(size.height());
    // With `-nolisten tcp`, only local connections reach the server.
    m_server.start(QStringLiteral("Xvfb"),
                   {"-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp"});
    if (!m_server.waitForStarted(5000)) {
        m_error = QStringLiteral("Xvfb could not be started: ") + m_server.errorString();
        return;
    }
    QByteArray out;
    while (!out.contains('\n') && m_server.waitForReadyRead(10000))
        out += m_server.readAllStandardOutput();
    bool ok = false;
    // Output such as "99\n" gives 99, so the display is ":99". Text that is not a number is
    // reported with Xvfb's error output.
    const int number = out.trimmed().toInt(&ok);
    if (!ok) {
        m_error = QStringLiteral("Xvfb did not report a display: ") +
                  QString::fromLocal8Bit(m_server.readAllStandardError());
        return;
    }
    m_display = QStringLiteral(":%1").arg(number);
}

PrivateXServer::~PrivateXServer() {
    if (m_server.state() == QProcess::NotRunning)
        return;
    m_server.terminate();
    // Asks Xvfb to stop and kills it only after 5 seconds without an exit.
    if (!m_server.waitForFinished(5000)) {
        m_server.kill();
        m_server.waitForFinished(2000);
    }
}

void xdotool(const QStringList& arguments) {
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), arguments);
    // A fatal assertion here ends only this helper. The calling test goes on unless it checks for
    // fatal failures itself.
    ASSERT_TRUE(tool.waitForFinished(10000)) << "xdotool " << arguments.join(' ').toStdString();
    ASSERT_EQ(tool.exitCode(), 0) << "xdotool " << arguments.join(' ').toStdString() << ": "
                                  << tool.readAllStandardError().toStdString();
}

} // namespace quillet::test
