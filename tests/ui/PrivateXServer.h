#pragma once

#include <QProcess>
#include <QSize>
#include <QString>

#include <gtest/gtest.h>

namespace quillet::test {

// Empty while the private X server runs; otherwise why the tests that need it are skipped.
extern QString gXServerMissing;

// Skips the test when the test program could not start its private X server.
#define SKIP_WITHOUT_X()                                                                           \
    if (!gXServerMissing.isEmpty())                                                                \
    GTEST_SKIP() << "no X server: " << gXServerMissing.toStdString()

// An Xvfb of the test's own on a free display number, with one screen of `size`, stopped with
// the object. Its absence (no Xvfb installed, no free display) is reported by `error`.
class PrivateXServer {
public:
    explicit PrivateXServer(QSize size = QSize(1280, 1024));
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
