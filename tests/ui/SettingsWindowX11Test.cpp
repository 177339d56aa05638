#include "support/Eventually.h"
#include "support/TempHome.h"
#include "ui/FakeStatusNotifierWatcher.h"
#include "ui/PrivateSessionBus.h"
#include "ui/PrivateXServer.h"
#include "ui/XDisplay.h"

#include <QProcess>
#include <QRect>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <ostream>

using namespace quillet;
using namespace quillet::test;

namespace {

// A screen of one size under one window manager.
struct Screen {
    const char* name;
    const char* program;
    QStringList arguments;
    QSize size;
};
void PrintTo(const Screen& screen, std::ostream* out) {
    *out << screen.name;
}

// A program on the screen's X server and the private session bus.
QProcessEnvironment onScreen(const PrivateXServer& server, const PrivateSessionBus& bus) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", server.display());
    environment.insert("DBUS_SESSION_BUS_ADDRESS", bus.address());
    environment.remove("WAYLAND_DISPLAY");
    return environment;
}

void stop(QProcess& process) {
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000))
        process.kill();
    process.waitForFinished(5000);
}

class SettingsWindowFits : public testing::TestWithParam<Screen> {};

} // namespace

// The settings window opens wholly inside the screen's work area, whichever window manager
// places it and however small the screen: on a screen too low for it, shorter (its pages
// scroll), never reaching past an edge; and clear of the Nook, which stays above every window
// and would cover its tabs. Opened again after closing, it is still wholly there. The real
// program, opened from its tray menu.
TEST_P(SettingsWindowFits, WhollyOnTheScreen) {
    SKIP_WITHOUT_X();
    const Screen& screen = GetParam();
    if (QStandardPaths::findExecutable(screen.program).isEmpty())
        GTEST_SKIP() << screen.program << " is not installed (scripts/bootstrap installs it)";
    PrivateXServer server(screen.size);
    ASSERT_TRUE(server.running()) << server.error().toStdString();
    PrivateSessionBus bus;
    ASSERT_EQ(bus.error(), QString());
    XDisplay x(server.display());
    ASSERT_TRUE(x.connected());

    QProcess windowManager;
    windowManager.setProcessEnvironment(onScreen(server, bus));
    windowManager.start(screen.program, screen.arguments);
    ASSERT_TRUE(windowManager.waitForStarted(10000)) << screen.program;
    ASSERT_EVENTUALLY_FOR(x.property(x.root(), "_NET_SUPPORTED", XCB_ATOM_ATOM)
                              .contains(x.atom("_NET_FRAME_EXTENTS")),
                          20000);

    FakeStatusNotifierWatcher watcher(bus.connect("watcher"));
    QDBusConnection host = bus.connect("host");
    TempHome home;
    QProcess quillet;
    QProcessEnvironment environment = onScreen(server, bus);
    environment.insert("QUILLET_HOME", home.path());
    environment.insert("QT_QPA_PLATFORM", "xcb");
    environment.insert("ASAN_OPTIONS", "detect_leaks=0");
    environment.insert("QUILLET_UPDATE_FEED", "http://127.0.0.1:9/feed.json");
    quillet.setProcessEnvironment(environment);
    quillet.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    quillet.start(QUILLET_BINARY);
    ASSERT_TRUE(quillet.waitForStarted(10000));
    ASSERT_EVENTUALLY_FOR(!watcher.items().isEmpty(), 20000);
    const QString item = watcher.items().first();
    QString error;
    int settingsItem = 0;
    for (const MenuEntry& entry : readMenu(host, item, &error).children)
        if (entry.label() == "Settings…")
            settingsItem = entry.id;
    ASSERT_EQ(error, QString());
    ASSERT_NE(settingsItem, 0);

    // The Nook is up and has cut its window down to the pill it shows.
    xcb_window_t nookWindow = 0;
    ASSERT_EVENTUALLY_FOR((nookWindow = x.shownWindow("Quillet")) != 0, 20000);
    ASSERT_EVENTUALLY_FOR(x.inputArea(nookWindow).height() < x.area(nookWindow).height(), 20000);
    const QRect nook = x.inputArea(nookWindow);
    const QRect workArea = x.workArea(screen.size);
    for (const char* opening : {"first opening", "opened again"}) {
        SCOPED_TRACE(opening);
        clickMenuItem(host, item, settingsItem);
        xcb_window_t window = 0;
        ASSERT_EVENTUALLY_FOR((window = x.shownWindow("Quillet Settings")) != 0, 20000);
        ASSERT_EVENTUALLY_FOR(!x.framed(window).isEmpty() && workArea.contains(x.framed(window)),
                              10000)
            << "framed at " << x.framed(window).x() << "," << x.framed(window).y() << " "
            << x.framed(window).width() << "x" << x.framed(window).height() << " in "
            << workArea.width() << "x" << workArea.height();
        const QRect framed = x.framed(window);
        const QRect area = x.area(window);
        EXPECT_FALSE(framed.intersects(nook));
        // Shorter only where the screen is too low for all of it.
        if (screen.size.height() >= 1000)
            EXPECT_EQ(area.height(), 640);
        else
            EXPECT_GE(area.height(), 360);
        EXPECT_EQ(area.width(), 480);
        x.close(window);
        ASSERT_EVENTUALLY_FOR(x.shownWindow("Quillet Settings") == 0, 10000);
    }

    stop(quillet);
    EXPECT_EQ(quillet.exitCode(), 0);
    stop(windowManager);
}

INSTANTIATE_TEST_SUITE_P(
    ShellX11, SettingsWindowFits,
    testing::Values(Screen{"openbox_1600x1000", "openbox", {"--sm-disable"}, {1600, 1000}},
                    Screen{"openbox_1024x600", "openbox", {"--sm-disable"}, {1024, 600}},
                    Screen{"xfwm4_1600x1000", "xfwm4", {}, {1600, 1000}},
                    Screen{"xfwm4_1024x600", "xfwm4", {}, {1024, 600}},
                    Screen{"mutter_1600x1000", "mutter", {"--x11", "--sm-disable"}, {1600, 1000}},
                    Screen{"mutter_1024x600", "mutter", {"--x11", "--sm-disable"}, {1024, 600}},
                    Screen{"kwin_x11_1600x1000", "kwin_x11", {}, {1600, 1000}},
                    Screen{"kwin_x11_1024x600", "kwin_x11", {}, {1024, 600}}),
    [](const testing::TestParamInfo<Screen>& p) { return std::string(p.param.name); });
