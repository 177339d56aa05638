#include "core/VirtualScheduler.h"
#include "records/UnpreppedQuestions.h"
#include "session/FakePreferences.h"
#include "session/SessionViewModel.h"
#include "support/Eventually.h"
#include "support/TempHome.h"
#include "ui/FakePortal.h"
#include "ui/PanelHarness.h"
#include "ui/PrivateSessionBus.h"
#include "ui/PrivateXServer.h"
#include "ui/QuickProbe.h"
#include "ui/nook/AppNotifier.h"
#include "ui/nook/DesktopHotKeys.h"
#include "ui/nook/NookModel.h"
#include "ui/nook/NookPanelController.h"
#include "ui/nook/portal/Portal.h"
#include "ui/nook/x11/X11Panel.h"

#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QQuickView>
#include <QRasterWindow>
#include <QScreen>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <optional>

using namespace quillet;
using namespace quillet::test;
using nook::AppNotifier;

namespace {

// An ordinary window under the Nook that counts the clicks reaching it.
class WindowBelow : public QRasterWindow {
public:
    WindowBelow() {
        setGeometry(QGuiApplication::primaryScreen()->geometry());
        show();
    }
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(QRect(QPoint(), size()), Qt::darkGray);
    }
};

// The Nook over an ordinary window, with its content laid out and so its clickable box known.
struct PanelOverAWindow {
    PanelOverAWindow() {
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&below));
        EXPECT_TRUE(
            QTest::qWaitFor([this] { return !h.controller.interactiveRect().isEmpty(); }, 5000));
    }
    WindowBelow below;
    PanelHarness h;
};

// Where the X server has put a window, from outside the program.
QPoint absolutePosition(QWindow& window) {
    QProcess info;
    info.start("xwininfo", {"-id", QString::number(window.winId())});
    info.waitForFinished(10000);
    QPoint at(-1, -1);
    for (const QByteArray& line : info.readAllStandardOutput().split('\n')) {
        if (line.contains("Absolute upper-left X:"))
            at.setX(line.split(':').last().trimmed().toInt());
        if (line.contains("Absolute upper-left Y:"))
            at.setY(line.split(':').last().trimmed().toInt());
    }
    return at;
}

// Takes the compositing manager's selection of screen 0, as a compositor starting would.
class CompositorStandIn {
public:
    CompositorStandIn() {
        m_owner.create();
        xcb_connection_t* c = connection();
        const char name[] = "_NET_WM_CM_S0";
        xcb_intern_atom_reply_t* reply =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr);
        m_selection = reply ? reply->atom : XCB_NONE;
        std::free(reply);
        xcb_set_selection_owner(c, xcb_window_t(m_owner.winId()), m_selection, XCB_CURRENT_TIME);
        xcb_flush(c);
    }
    ~CompositorStandIn() { release(); }
    void release() {
        xcb_connection_t* c = connection();
        xcb_set_selection_owner(c, XCB_NONE, m_selection, XCB_CURRENT_TIME);
        xcb_flush(c);
    }

private:
    static xcb_connection_t* connection() {
        return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    }
    QWindow m_owner;
    xcb_atom_t m_selection = XCB_NONE;
};

void clickAt(QPoint global) {
    xdotool({"mousemove", "--sync", QString::number(global.x()), QString::number(global.y())});
    xdotool({"click", "1"});
}

} // namespace

TEST(NookPanelX11, HangsTopCentredAndFollowsAlwaysOnTop) {
    SKIP_WITHOUT_X();
    PanelHarness h;
    QQuickView& panel = *h.controller.panel();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    const int x = screen.center().x() + 1 - 420; // 1280 wide: 640 - 420
    EXPECT_EQ(panel.size(), QSize(840, 900));
    ASSERT_EVENTUALLY_EQ(absolutePosition(panel), QPoint(x, screen.top()));
    EXPECT_TRUE(panel.flags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(panel.flags() & Qt::WindowDoesNotAcceptFocus);
    EXPECT_TRUE(panel.flags() & Qt::FramelessWindowHint);

    h.controller.vm().setAlwaysOnTop(false);
    EXPECT_FALSE(panel.flags() & Qt::WindowStaysOnTopHint);
    ASSERT_EVENTUALLY_EQ(absolutePosition(panel), QPoint(x, available.top()));
    EXPECT_EQ(panel.size(), QSize(840, 900));

    h.controller.vm().setAlwaysOnTop(true);
    EXPECT_TRUE(panel.flags() & Qt::WindowStaysOnTopHint);
}

TEST(NookPanelX11, OnlyTheContentTakesClicks) {
    SKIP_WITHOUT_X();
    PanelOverAWindow scene;
    WindowBelow& below = scene.below;
    PanelHarness& h = scene.h;
    QQuickView& panel = *h.controller.panel();
    const QRect box = h.controller.interactiveRect();
    EXPECT_EQ(box.top(), 0);
    EXPECT_EQ(box.x() + box.width() / 2.0, 420.0);

    // Inside the panel but below the pill: the click reaches the window underneath.
    clickAt(panel.position() + QPoint(420, 600));
    ASSERT_EVENTUALLY_EQ(below.presses, 1);

    // The picker button of the pill takes its click.
    QQuickItem* picker = shownItem(panel, "pickerButton");
    ASSERT_NE(picker, nullptr);
    const QPointF centre = picker->mapToScene(QPointF(picker->width() / 2, picker->height() / 2));
    clickAt(panel.position() + centre.toPoint());
    ASSERT_EVENTUALLY(h.controller.vm().showingPicker());
    EXPECT_EQ(below.presses, 1);
}

// Xvfb runs no compositing manager, so see-through pixels would show black: the window is
// cut to its content, and what lies around the content shows the window below. A compositor
// that starts later (here: a window taking its selection) gets the whole window back.
TEST(NookPanelX11, WithoutACompositorOnlyTheContentIsDrawn) {
    SKIP_WITHOUT_X();
    PanelOverAWindow scene;
    PanelHarness& h = scene.h;
    const QRect box =
        h.controller.interactiveRect().translated(absolutePosition(*h.controller.panel()));
    const auto onScreen = [](QPoint at) {
        return QGuiApplication::primaryScreen()
            ->grabWindow(0, at.x(), at.y(), 1, 1)
            .toImage()
            .pixelColor(0, 0);
    };
    const QColor gray(Qt::darkGray);
    const QPoint underContent(box.center().x(), box.bottom() + 40);
    ASSERT_EVENTUALLY_EQ(onScreen(underContent), gray);
    EXPECT_EQ(onScreen(QPoint(box.left() - 10, box.top() + 10)), gray);
    EXPECT_EQ(onScreen(box.bottomLeft() + QPoint(2, -2)), gray); // the rounded corner
    EXPECT_LT(onScreen(QPoint(box.center().x(), box.top() + 2)).lightness(), 20);

    CompositorStandIn compositor;
    ASSERT_EVENTUALLY(onScreen(underContent) != gray); // the whole window, unblended here
    compositor.release();
    ASSERT_EVENTUALLY_EQ(onScreen(underContent), gray);
}

TEST(NookPanelX11, HotkeysPostOncePerPressWhileAnotherWindowHasTheFocus) {
    SKIP_WITHOUT_X();
    WindowBelow other;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    PanelHarness h;
    int toggles = 0;
    h.controller.setListening([&] { ++toggles; }, [] {});
    xdotool({"windowfocus", QString::number(other.winId())});
    ASSERT_EVENTUALLY(other.isActive());

    AppNotifier& notifier = AppNotifier::instance();
    QSignalSpy picker(&notifier, &AppNotifier::surfacePicker);
    QSignalSpy listen(&notifier, &AppNotifier::toggleListen);
    QSignalSpy capture(&notifier, &AppNotifier::captureQuestion);

    xdotool({"key", "ctrl+shift+space"});
    ASSERT_EVENTUALLY_EQ(picker.count(), 1);
    EXPECT_TRUE(h.controller.vm().showingPicker());
    xdotool({"key", "ctrl+shift+l"});
    ASSERT_EVENTUALLY_EQ(listen.count(), 1);
    EXPECT_EQ(toggles, 1);

    // Before any interviewer line the capture hotkey writes nothing and flashes nothing.
    xdotool({"key", "ctrl+shift+q"});
    ASSERT_EVENTUALLY_EQ(capture.count(), 1);
    EXPECT_FALSE(QFile::exists(h.unpreppedFile()));
    EXPECT_EQ(h.controller.model().flashText(), "");

    // With Caps Lock on the chord still works, and now there is a line to file.
    h.controller.vm().ingest(Speaker::them, "How would you shard a hot table?");
    xdotool({"key", "Caps_Lock"});
    xdotool({"key", "ctrl+shift+q"});
    xdotool({"key", "Caps_Lock"});
    ASSERT_EVENTUALLY_EQ(capture.count(), 2);
    const auto entries = UnpreppedQuestions::load(h.unpreppedFile());
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].text, "How would you shard a hot table?");
    EXPECT_EQ(h.controller.model().flashText(), "captured ✓");
    h.scheduler.advance(1.9);
    EXPECT_TRUE(h.controller.vm().captureFlash());
    h.scheduler.advance(0.1);
    EXPECT_FALSE(h.controller.vm().captureFlash());
    EXPECT_NE(h.controller.model().flashText(), "captured ✓");

    EXPECT_EQ(picker.count(), 1);
    EXPECT_EQ(listen.count(), 1);
}

TEST(NookPanelX11, TheProgramPlaysTheDemoInTheNook) {
    SKIP_WITHOUT_X();
    TempHome home;
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QUILLET_HOME", home.path());
    env.insert("QUILLET_NOOK_TRACE", "1");
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("ASAN_OPTIONS", "detect_leaks=0");
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QUILLET_BINARY, {"--demo"});
    ASSERT_TRUE(program.waitForStarted(10000));

    QString out;
    const auto seen = [&](const QString& text) {
        out += QString::fromUtf8(program.readAll());
        return out.contains(text);
    };
    ASSERT_EVENTUALLY_FOR(seen("[Nook] shows card: "), 20000);
    ASSERT_EVENTUALLY_FOR(seen("[Nook] beat ticked: "), 20000);
    ASSERT_EVENTUALLY_FOR(seen("[Nook] footer: 2 points still unsaid"), 30000);
    ASSERT_EVENTUALLY_FOR(out.count("[Nook] beat left: ") >= 4 || seen("\n\n"), 10000);
    EXPECT_EQ(out.count("[Nook] beat left: "), 4) << out.toStdString();
    EXPECT_FALSE(out.contains("closing message"));

    QProcess search;
    search.start("xdotool", {"search", "--name", "^Quillet$"});
    search.waitForFinished(10000);
    EXPECT_FALSE(search.readAllStandardOutput().trimmed().isEmpty())
        << "no Nook window on the display";

    program.terminate();
    if (!program.waitForFinished(5000))
        program.kill();
    program.waitForFinished(5000);
}

// In an X11 session without the portal Quillet grabs the keys itself; a chord another program
// holds can't be grabbed, and its hotkey says so (and the Nook says so once).
TEST(NookPanelX11, AKeyAnotherProgramHoldsIsReportedUnbound) {
    SKIP_WITHOUT_X();
    // Another program: its own connection, holding Ctrl+Shift+Q (with no lock keys on).
    xcb_connection_t* other = xcb_connect(qgetenv("DISPLAY").constData(), nullptr);
    ASSERT_EQ(xcb_connection_has_error(other), 0);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
    // The key code whose first symbol is "q" (keysym 0x71).
    const xcb_setup_t* setup = xcb_get_setup(other);
    xcb_get_keyboard_mapping_reply_t* mapping = xcb_get_keyboard_mapping_reply(
        other,
        xcb_get_keyboard_mapping(other, setup->min_keycode,
                                 uint8_t(setup->max_keycode - setup->min_keycode + 1)),
        nullptr);
    ASSERT_NE(mapping, nullptr);
    const xcb_keysym_t* symbols = xcb_get_keyboard_mapping_keysyms(mapping);
    xcb_keycode_t q = 0;
    for (int code = setup->min_keycode; code <= setup->max_keycode && !q; ++code)
        if (symbols[(code - setup->min_keycode) * mapping->keysyms_per_keycode] == 0x71)
            q = xcb_keycode_t(code);
    std::free(mapping);
    ASSERT_NE(q, 0);
    ASSERT_EQ(
        xcb_request_check(other, xcb_grab_key_checked(other, 1, root,
                                                      XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT, q,
                                                      XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)),
        nullptr);

    PanelHarness h;
    using nook::HotKeyBinding;
    ASSERT_EVENTUALLY(h.controller.hotKeyBindings()[0] != HotKeyBinding::pending);
    EXPECT_EQ(h.controller.hotKeyBindings(),
              (nook::HotKeyBindings{HotKeyBinding::byQuillet, HotKeyBinding::byQuillet,
                                    HotKeyBinding::unbound}));
    EXPECT_EQ(h.controller.model().hotkeyNotice(),
              "Ctrl+Shift+Q isn't bound on this desktop. Add a custom shortcut in your desktop's "
              "keyboard settings: Settings › General › Hotkeys has the commands.");
    xcb_disconnect(other);
}

// In an X11 session the keys the desktop's portal doesn't bind are grabbed by Quillet itself:
// all three when the portal has no global shortcuts, and when it answers success but binds
// none (KDE's portal does so for an application it can't name) or only some. Each key says
// who binds it, and a grabbed key works.
TEST(NookPanelX11, KeysTheDesktopLeavesUnboundAreGrabbed) {
    SKIP_WITHOUT_X();
    using nook::HotKeyBinding;
    const HotKeyBinding desktop = HotKeyBinding::byDesktop, quillet = HotKeyBinding::byQuillet;
    const struct {
        const char* name;
        bool offered;
        std::optional<QStringList> boundIds;
        nook::HotKeyBindings expected;
    } cases[] = {
        {"all bound by the desktop", true, std::nullopt, {desktop, desktop, desktop}},
        {"success with none bound", true, QStringList{}, {quillet, quillet, quillet}},
        {"two of three bound",
         true,
         QStringList{"surfacePicker", "captureQuestion"},
         {desktop, quillet, desktop}},
        {"no global shortcuts in the portal", false, std::nullopt, {quillet, quillet, quillet}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PrivateSessionBus bus;
        ASSERT_EQ(bus.error(), QString());
        FakePortal portal(bus.connect("portal"));
        portal.setOffersGlobalShortcuts(c.offered);
        portal.answerBindWith(0, c.boundIds);
        const auto client =
            std::make_shared<nook::portal::PortalClient>(bus.connect("app"), QString());
        nook::DesktopHotKeys keys(
            [&](std::function<void()> unavailable) {
                return nook::portal::createGlobalHotKey(client, &nook::postHotKey,
                                                        std::move(unavailable));
            },
            [] { return nook::x11::createGlobalHotKey(&nook::postHotKey); });
        keys.registerHotKeys();
        ASSERT_EVENTUALLY(keys.bindings() == c.expected);

        QSignalSpy listen(&AppNotifier::instance(), &AppNotifier::toggleListen);
        xdotool({"key", "ctrl+shift+l"});
        if (c.expected[1] == quillet) {
            ASSERT_EVENTUALLY_EQ(listen.count(), 1);
        } else {
            QTest::qWait(200);
            EXPECT_EQ(listen.count(), 0); // nothing of Quillet's holds the key
        }
    }
}
