#pragma once

#include <QProcess>
#include <QString>

namespace quillet::test {

// An Xvfb of the test's own on a free display number, stopped with the object. Its absence
// (no Xvfb installed, no free display) is reported by `error`.
class PrivateXServer {
public:
    PrivateXServer();
    ~PrivateXServer();
    bool running() const { return m_error.isEmpty(); }
    const QString& error() const { return m_error; }
    const QString& display() const { return m_display; } // ":N"

private:
    QProcess m_server;
    QString m_display;
    QString m_error;
};

// Runs xdotool with `arguments` on the current display; fails the test when it fails.
void xdotool(const QStringList& arguments);

} // namespace quillet::test
