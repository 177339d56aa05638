#include "support/Eventually.h"
#include "support/TempHome.h"
#include "ui/Contrast.h"
#include "ui/FakePortal.h"
#include "ui/FakeStatusNotifierWatcher.h"
#include "ui/PrivateSessionBus.h"
#include "ui/PrivateXServer.h"
#include "ui/QuilletProgram.h"
#include "ui/XDisplay.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

using namespace quillet;
using namespace quillet::test;

// The real program's update dialog on a real X server under a window manager, as a user meets
// it offline: "Check for Updates…" from the tray menu, with the update server down.
namespace {

struct Desktop {
    const char* name;
    const char* program;
    QStringList arguments;
    QSize size;
    bool dark;
};
void PrintTo(const Desktop& desktop, std::ostream* out) {
    *out << desktop.name;
}

const QString kOffline = QStringLiteral("Couldn't reach the update server — are you offline?");
// The dialog's margin: nothing is drawn nearer its edges.
constexpr int kMargin = 24;

// A loopback port where an update server was and is no more: connections are refused.
quint16 portOfAServerThatIsDown() {
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost))
        return 9;
    return server.serverPort(); // closed as the server goes
}

void xdotoolOn(const QString& display, const QStringList& arguments) {
    QProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", display);
    tool.setProcessEnvironment(environment);
    tool.start("xdotool", arguments);
    ASSERT_TRUE(tool.waitForFinished(10000)) << arguments.join(' ').toStdString();
    ASSERT_EQ(tool.exitCode(), 0) << arguments.join(' ').toStdString() << ": "
                                  << tool.readAllStandardError().toStdString();
}

// The window's picture once it has stopped changing (drawn, mapped, settled): the same three
// times in a row.
QImage stillPicture(const XDisplay& x, xcb_window_t window) {
    QImage last;
    int same = 0;
    for (int i = 0; i < 50 && same < 3; ++i) {
        QTest::qWait(100);
        QImage now = x.picture(window);
        same = !now.isNull() && now == last ? same + 1 : 0;
        last = std::move(now);
    }
    return last;
}

// The runs of rows that hold anything but the window's colour, top to bottom.
QList<QRect> inkBands(const QImage& picture, QRgb ground) {
    QList<QRect> bands;
    QRect band;
    for (int y = 0; y < picture.height(); ++y) {
        QRect row;
        for (int x = 0; x < picture.width(); ++x)
            if (picture.pixel(x, y) != ground)
                row |= QRect(x, y, 1, 1);
        if (!row.isEmpty()) {
            band |= row;
        } else if (!band.isEmpty()) {
            bands.append(band);
            band = {};
        }
    }
    if (!band.isEmpty())
        bands.append(band);
    return bands;
}

class UpdateDialogOnScreen : public testing::TestWithParam<Desktop> {};

} // namespace

// The dialog says the error in one line, drawn in the scheme's colours with nothing in its
// margins, titled "Quillet update", clear of the Nook and wholly on the screen; its button
// changes under the pointer; Return closes it, and so does Escape.
TEST_P(UpdateDialogOnScreen, SaysTheServerIsOffline) {
    SKIP_WITHOUT_X();
    const Desktop& desktop = GetParam();
    if (QStandardPaths::findExecutable(desktop.program).isEmpty())
        GTEST_SKIP() << desktop.program << " is not installed (scripts/bootstrap installs it)";
    PrivateXServer server(desktop.size);
    ASSERT_TRUE(server.running()) << server.error().toStdString();
    PrivateSessionBus bus;
    ASSERT_EQ(bus.error(), QString());
    XDisplay x(server.display());
    ASSERT_TRUE(x.connected());
    // The desktop's dark preference comes through the portal, as on a real desktop.
    std::optional<FakePortal> portal;
    if (desktop.dark) {
        portal.emplace(bus.connect("portal"));
        portal->setSetting("org.freedesktop.appearance", "color-scheme", uint(1));
    }

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", server.display());
    environment.insert("DBUS_SESSION_BUS_ADDRESS", bus.address());
    environment.remove("WAYLAND_DISPLAY");
    QProcess windowManager;
    windowManager.setProcessEnvironment(environment);
    windowManager.start(desktop.program, desktop.arguments);
    ASSERT_TRUE(windowManager.waitForStarted(10000)) << desktop.program;
    ASSERT_EVENTUALLY_FOR(x.property(x.root(), "_NET_SUPPORTED", XCB_ATOM_ATOM)
                              .contains(x.atom("_NET_FRAME_EXTENTS")),
                          20000);

    FakeStatusNotifierWatcher watcher(bus.connect("watcher"));
    QDBusConnection host = bus.connect("host");
    TempHome home;
    Program quillet(home, bus.address());
    quillet.env.insert("DISPLAY", server.display());
    quillet.env.remove("WAYLAND_DISPLAY");
    quillet.env.insert("QUILLET_UPDATE_FEED",
                       QString("http://127.0.0.1:%1/feed.json").arg(portOfAServerThatIsDown()));
    quillet.process.setProcessEnvironment(quillet.env);
    quillet.start();
    ASSERT_EVENTUALLY_FOR(!watcher.items().isEmpty(), 20000);
    const QString item = watcher.items().first();
    QString error;
    int checkItem = 0;
    for (const MenuEntry& entry : readMenu(host, item, &error).children)
        if (entry.label() == "Check for Updates…")
            checkItem = entry.id;
    ASSERT_EQ(error, QString());
    ASSERT_NE(checkItem, 0);
    xcb_window_t nookWindow = 0;
    ASSERT_EVENTUALLY_FOR((nookWindow = x.shownWindow("Quillet")) != 0, 20000);
    ASSERT_EVENTUALLY_FOR(x.inputArea(nookWindow).height() < x.area(nookWindow).height(), 20000);
    const QRect nook = x.inputArea(nookWindow);

    const auto openDialog = [&]() -> xcb_window_t {
        clickMenuItem(host, item, checkItem);
        xcb_window_t window = 0;
        EXPECT_TRUE(QTest::qWaitFor([&] { return (window = x.shownWindow("Quillet update")) != 0; },
                                    20000));
        // The keyboard is the dialog's once the window manager has made it active.
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return window != 0 && x.activeWindow() == window; }, 10000));
        return window;
    };

    const xcb_window_t window = openDialog();
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(quillet.saw("[Updater] " + kOffline)) << quillet.out.toStdString();
    EXPECT_EQ(x.title(window), "Quillet update");
    ASSERT_EVENTUALLY_FOR(!x.framed(window).isEmpty(), 10000);
    EXPECT_TRUE(x.workArea(desktop.size).contains(x.framed(window)));
    EXPECT_FALSE(x.framed(window).intersects(nook));

    // The pointer away from the dialog, wherever the screen started it.
    xdotoolOn(server.display(), {"mousemove", "0", "0"});
    const QImage picture = stillPicture(x, window);
    ASSERT_FALSE(picture.isNull());
    const QString dir = qEnvironmentVariable("QUILLET_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        ASSERT_TRUE(
            picture.save(QDir(dir).filePath(QString("update-x11-%1.png").arg(desktop.name))));
    }
    // The scheme's window colour, as the settings window has it.
    const QColor ground = desktop.dark ? QColor("#242424") : QColor("#f6f5f4");
    EXPECT_EQ(picture.pixelColor(1, 1), ground);
    // Ink only inside the margins: the text and the button.
    const QRect inner =
        picture.rect().adjusted(kMargin - 2, kMargin - 2, -kMargin + 2, -kMargin + 2);
    const QList<QRect> bands = inkBands(picture, ground.rgb());
    ASSERT_EQ(bands.size(), 2) << "the message and the button, each a band of its own";
    for (const QRect& band : bands)
        EXPECT_TRUE(inner.contains(band))
            << band.x() << "," << band.y() << " " << band.width() << "x" << band.height()
            << " in a dialog of " << picture.width() << "x" << picture.height();
    // The message on one line (lower than the button beside which it would be two), readable.
    const QRect message = bands[0], button = bands[1];
    EXPECT_LT(message.height(), button.height());
    EXPECT_GT(message.width(), button.width());
    EXPECT_GE(measuredContrast(picture, message), 4.5);
    EXPECT_GE(measuredContrast(picture, button), 4.5);

    // Under the pointer the button's face changes, and back when the pointer leaves.
    const QPoint face(button.left() + 4, button.center().y());
    const QColor resting = picture.pixelColor(face);
    EXPECT_EQ(resting, desktop.dark ? QColor("#62a0ea") : QColor("#1c71d8")); // the default's
    const QPoint onScreen = x.area(window).topLeft();
    xdotoolOn(server.display(), {"mousemove", QString::number(onScreen.x() + button.center().x()),
                                 QString::number(onScreen.y() + button.center().y())});
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return x.picture(window).pixelColor(face) != resting; }, 20000));
    xdotoolOn(server.display(), {"mousemove", "0", "0"});
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return x.picture(window).pixelColor(face) == resting; }, 20000));

    for (const char* key : {"Return", "Escape"}) {
        SCOPED_TRACE(key);
        const xcb_window_t shown = x.shownWindow("Quillet update") ? window : openDialog();
        ASSERT_NE(shown, 0u);
        xdotoolOn(server.display(), {"key", key});
        ASSERT_EVENTUALLY_FOR(x.shownWindow("Quillet update") == 0, 10000);
    }

    windowManager.terminate();
    windowManager.waitForFinished(5000);
}

INSTANTIATE_TEST_SUITE_P(
    ShellX11, UpdateDialogOnScreen,
    testing::Values(
        Desktop{"openbox_1920x1080_light", "openbox", {"--sm-disable"}, {1920, 1080}, false},
        Desktop{"openbox_1920x1080_dark", "openbox", {"--sm-disable"}, {1920, 1080}, true},
        Desktop{"openbox_1024x600_light", "openbox", {"--sm-disable"}, {1024, 600}, false},
        Desktop{"openbox_1024x600_dark", "openbox", {"--sm-disable"}, {1024, 600}, true},
        Desktop{"xfwm4_1024x600_dark", "xfwm4", {}, {1024, 600}, true},
        Desktop{
            "mutter_1920x1080_light", "mutter", {"--x11", "--sm-disable"}, {1920, 1080}, false}),
    [](const testing::TestParamInfo<Desktop>& p) { return std::string(p.param.name); });
