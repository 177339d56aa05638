/*
 * Runs the built program as a child process for end-to-end tests. The constructor builds and
 * applies an environment that points the program at a temporary home and, when an address is
 * given, at a session bus. The start method launches the program, saw searches its merged output,
 * and the destructor stops it if it is still running. A test that edits env afterwards must apply
 * it again with setProcessEnvironment before start.
 */
#pragma once

#include "support/TempHome.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <gtest/gtest.h>

namespace quillet::test {

// The real program on the private X server, optionally on a private session bus.
struct Program {
    explicit Program(const TempHome& home, const QString& busAddress = {}) {
        env = QProcessEnvironment::systemEnvironment();
        env.insert("QUILLET_HOME", home.path());
        env.insert("QUILLET_NOOK_TRACE", "1");
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("ASAN_OPTIONS", "detect_leaks=0");
        env.insert("QUILLET_UPDATE_FEED", "http://127.0.0.1:9/feed.json");
        if (!busAddress.isEmpty())
            env.insert("DBUS_SESSION_BUS_ADDRESS", busAddress);
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
    }
    ~Program() {
        if (process.state() == QProcess::NotRunning)
            return;
        // Asks the program to end first; only if it has not finished within five seconds is it
        // killed, and the last wait collects it.
        process.terminate();
        if (!process.waitForFinished(5000))
            process.kill();
        process.waitForFinished(5000);
    }
    void start(const QStringList& arguments = {}) {
        process.start(QUILLET_BINARY, arguments);
        ASSERT_TRUE(process.waitForStarted(10000));
    }
    bool saw(const QString& text) {
        // Output read earlier is kept in out, so text seen on one call is still found on later
        // calls.
        out += QString::fromUtf8(process.readAll());
        return out.contains(text);
    }

    QProcessEnvironment env;
    QProcess process;
    QString out;
};

} // namespace quillet::test
