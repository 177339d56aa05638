#include "ui/PrivateXServer.h"

#include <QGuiApplication>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace quillet::test {
// Empty while the private X server runs; otherwise why the tests that need it are skipped.
QString gXServerMissing;
} // namespace quillet::test

// The Nook's tests under a real X server: a private Xvfb for the whole run, with Qt on xcb.
// Qt's desktop integration keeps a D-Bus connection for the life of the process.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n";
}

// The screen's size: "--screen=1024x600" (or QUILLET_TEST_SCREEN) for a run on a screen of
// that size. An argument, because ctest's environment of a discovered test holds one variable
// well and the sanitizer's options are another.
static QSize screenSize(int argc, char** argv) {
    QString wanted = qEnvironmentVariable("QUILLET_TEST_SCREEN");
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--screen=", 9) == 0)
            wanted = QString::fromLocal8Bit(argv[i] + 9);
    const QStringList sides = wanted.split(QLatin1Char('x'));
    if (sides.size() == 2 && sides[0].toInt() > 0 && sides[1].toInt() > 0)
        return {sides[0].toInt(), sides[1].toInt()};
    return {1280, 1024};
}

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        listing = listing || std::strcmp(argv[i], "--gtest_list_tests") == 0;

    std::unique_ptr<quillet::test::PrivateXServer> server;
    if (listing) {
        quillet::test::gXServerMissing = QStringLiteral("listing only");
    } else {
        server = std::make_unique<quillet::test::PrivateXServer>(screenSize(argc, argv));
        quillet::test::gXServerMissing = server->error();
    }
    if (quillet::test::gXServerMissing.isEmpty()) {
        // Plain X11, also when the tests run inside a Wayland desktop: hotkeys are grabbed.
        qunsetenv("WAYLAND_DISPLAY");
        qunsetenv("XDG_SESSION_TYPE");
        qputenv("DISPLAY", server->display().toLocal8Bit());
        qputenv("QT_QPA_PLATFORM", "xcb");
    } else {
        if (!listing)
            std::printf("Skipping the X11 tests: %s\n", qPrintable(quillet::test::gXServerMissing));
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    int result = 0;
    {
        QGuiApplication app(argc, argv);
        result = RUN_ALL_TESTS();
    }
    server.reset();
    return result;
}
