#include "support/Eventually.h"
#include "support/TempHome.h"
#include "ui/FakeStatusNotifierWatcher.h"
#include "ui/PrivateSessionBus.h"
#include "ui/PrivateXServer.h"

#include <QProcess>
#include <QRect>
#include <QStandardPaths>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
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

// The test's own connection to an X server, to see windows as the window manager placed them.
class XDisplay {
public:
    explicit XDisplay(const QString& display)
        : m_c(xcb_connect(display.toLocal8Bit().constData(), nullptr)) {}
    ~XDisplay() { xcb_disconnect(m_c); }
    bool connected() const { return xcb_connection_has_error(m_c) == 0; }

    xcb_window_t root() const { return xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root; }

    xcb_atom_t atom(const char* name) const {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            m_c, xcb_intern_atom(m_c, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return result;
    }

    // A property of 32-bit values (windows, atoms, cardinals).
    QList<uint32_t> property(xcb_window_t window, const char* name, xcb_atom_t type) const {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            m_c, xcb_get_property(m_c, 0, window, atom(name), type, 0, 4096), nullptr);
        QList<uint32_t> values;
        if (reply && reply->format == 32) {
            const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(reply));
            values = QList<uint32_t>(data, data + xcb_get_property_value_length(reply) / 4);
        }
        std::free(reply);
        return values;
    }

    QString title(xcb_window_t window) const {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            m_c,
            xcb_get_property(m_c, 0, window, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 0, 1024),
            nullptr);
        QString result;
        if (reply && reply->format == 8)
            result = QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(reply)),
                                       xcb_get_property_value_length(reply));
        std::free(reply);
        return result;
    }

    // The managed window of that title that is on screen; 0 if there is none.
    xcb_window_t shownWindow(const QString& title) const {
        for (uint32_t window : property(root(), "_NET_CLIENT_LIST", XCB_ATOM_WINDOW)) {
            if (this->title(window) != title)
                continue;
            xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
                m_c, xcb_get_window_attributes(m_c, window), nullptr);
            const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            std::free(attributes);
            if (viewable)
                return window;
        }
        return 0;
    }

    // The window's own area on the screen.
    QRect area(xcb_window_t window) const {
        xcb_get_geometry_reply_t* geometry =
            xcb_get_geometry_reply(m_c, xcb_get_geometry(m_c, window), nullptr);
        xcb_translate_coordinates_reply_t* at = xcb_translate_coordinates_reply(
            m_c, xcb_translate_coordinates(m_c, window, root(), 0, 0), nullptr);
        QRect result;
        if (geometry && at)
            result = QRect(at->dst_x, at->dst_y, geometry->width, geometry->height);
        std::free(geometry);
        std::free(at);
        return result;
    }

    // The part of the window that takes the mouse, on the screen.
    QRect inputArea(xcb_window_t window) const {
        xcb_shape_get_rectangles_reply_t* reply = xcb_shape_get_rectangles_reply(
            m_c, xcb_shape_get_rectangles(m_c, window, XCB_SHAPE_SK_INPUT), nullptr);
        QRect result;
        if (reply) {
            const xcb_rectangle_t* rectangles = xcb_shape_get_rectangles_rectangles(reply);
            for (int i = 0; i < xcb_shape_get_rectangles_rectangles_length(reply); ++i)
                result |= QRect(rectangles[i].x, rectangles[i].y, rectangles[i].width,
                                rectangles[i].height);
        }
        std::free(reply);
        return result.translated(area(window).topLeft());
    }

    // With the window manager's frame around it (title bar, borders); empty until the window
    // manager said how wide its frame is.
    QRect framed(xcb_window_t window) const {
        const QList<uint32_t> extents =
            property(window, "_NET_FRAME_EXTENTS", XCB_ATOM_CARDINAL); // left, right, top, bottom
        if (extents.size() != 4)
            return {};
        return area(window).adjusted(-int(extents[0]), -int(extents[2]), int(extents[1]),
                                     int(extents[3]));
    }

    // Where windows may go: the first desktop's work area, or the whole screen where the
    // window manager doesn't say.
    QRect workArea(QSize screen) const {
        const QList<uint32_t> area = property(root(), "_NET_WORKAREA", XCB_ATOM_CARDINAL);
        if (area.size() < 4)
            return QRect(QPoint(0, 0), screen);
        return QRect(int(area[0]), int(area[1]), int(area[2]), int(area[3]));
    }

    // Asks the window manager to close the window, as its close button does.
    void close(xcb_window_t window) const {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = atom("_NET_CLOSE_WINDOW");
        message.data.data32[0] = XCB_CURRENT_TIME;
        message.data.data32[1] = 2; // from a pager
        xcb_send_event(m_c, 0, root(),
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&message));
        xcb_flush(m_c);
    }

private:
    xcb_connection_t* m_c;
};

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
