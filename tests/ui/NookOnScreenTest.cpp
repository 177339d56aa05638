#include "core/VirtualScheduler.h"
#include "session/FakePreferences.h"
#include "support/Eventually.h"
#include "support/TempHome.h"
#include "ui/QuickProbe.h"
#include "ui/XcbQueries.h"
#include "ui/nook/NookModel.h"
#include "ui/nook/NookPanelController.h"

#include "ui/PanelHarness.h"
#include "ui/PrivateSessionBus.h"
#include "ui/PrivateXServer.h"
#include "ui/nook/AppNotifier.h"
#include <QDir>
#include <QFile>

#include <QGuiApplication>
#include <QPointer>
#include <QProcess>
#include <QQuickView>
#include <QScreen>
#include <QSignalSpy>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

using namespace quillet;
using namespace quillet::test;

// The Nook's views drawn into a real window of the private X server, and read back from the
// screen: what the user sees, partial repaints included.
namespace {

// The Nook of a first launch: the shipped bank and nothing else.
struct Nook : PanelHarness {
    explicit Nook(const QStringList& arguments = {})
        : PanelHarness(arguments, true) {}
    // Textures of items that went away are released later, on the event loop.
    ~Nook() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
};

// A rectangle of the Nook's scene as the screen shows it now.
QImage onScreen(Nook& nook, const QRect& sceneRect) {
    const QRect box = sceneRect.translated(nook.panel().position());
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, box.x(), box.y(), box.width(), box.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

QRect sceneRect(QQuickItem* item) {
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).toAlignedRect();
}

// Lets Qt Quick's transitions, which run on the real clock, play out: the card has stopped
// changing on screen.
void waitUntilStill(Nook& nook) {
    QQuickItem* card = nook.item("card");
    ASSERT_NE(card, nullptr);
    QImage last = onScreen(nook, sceneRect(card));
    int unchanged = 0;
    for (int i = 0; i < 60 && unchanged < 6; ++i) {
        QTest::qWait(100);
        QImage now = onScreen(nook, sceneRect(card));
        unchanged = now == last ? unchanged + 1 : 0;
        last = std::move(now);
    }
    ASSERT_EQ(unchanged, 6) << "the card kept moving";
}

// The places of the card where nothing is drawn: from the header's foot to the footer, all
// but the rows (and the scroll bar and faded edges) that are there now. Any mark the screen
// shows there is a ghost.
QList<QPoint> marksWhereNothingIs(Nook& nook) {
    QQuickItem* list = nook.item("beatList");
    QQuickItem* question = nook.item("cardQuestion");
    QQuickItem* footer = nook.item("unsaidText");
    if (!list || !question || !footer)
        return {QPoint(-1, -1)};
    const QRect listBox = sceneRect(list);
    const QRect area(listBox.left(), sceneRect(question).bottom() + 2, listBox.width(),
                     sceneRect(footer).top() - 2 - sceneRect(question).bottom() - 2);
    QRegion drawn;
    for (QObject* row : findAll(nook.panel(), "beatRow"))
        if (shown(row))
            drawn += sceneRect(qobject_cast<QQuickItem*>(row)).adjusted(-1, -1, 1, 1);
    for (const char* name : {"beatScrollBar", "beatFadeTop", "beatFadeBottom"})
        if (QQuickItem* item = nook.item(name))
            drawn += sceneRect(item).adjusted(-1, -1, 1, 1);
    const QImage picture = onScreen(nook, area);
    QList<QPoint> marks;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (!drawn.contains(area.topLeft() + QPoint(x, y)) &&
                QColor(picture.pixel(x, y)).lightness() > 16)
                marks.append(area.topLeft() + QPoint(x, y));
    return marks;
}

xcb_connection_t* xConnection() {
    return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
}

xcb_atom_t xAtom(const char* name) {
    return xcb::atom(xConnection(), name);
}

// A window property of 32-bit values (windows, atoms), read from the X server.
QList<uint32_t> xProperty(xcb_window_t window, const char* name, xcb_atom_t type) {
    return xcb::property(xConnection(), window, name, type);
}

xcb_window_t xRoot() {
    return xcb::root(xConnection());
}

// The window manager's stacking order, bottom to top.
QList<uint32_t> stacking() {
    return xProperty(xRoot(), "_NET_CLIENT_LIST_STACKING", XCB_ATOM_WINDOW);
}

bool stackedAbove(uint32_t upper, uint32_t lower) {
    const QList<uint32_t> order = stacking();
    return order.contains(upper) && order.contains(lower) &&
           order.indexOf(upper) > order.indexOf(lower);
}

// A program of the test's own on the private display, stopped with the object.
class Program {
public:
    Program(const QString& name, const QStringList& arguments,
            const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
        m_process.setProcessEnvironment(environment);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.setStandardErrorFile(QProcess::nullDevice());
        m_process.start(name, arguments);
        m_started = m_process.waitForStarted(5000);
    }
    ~Program() {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(2000);
        }
    }
    bool started() const { return m_started; }
    QProcess& process() { return m_process; }

private:
    QProcess m_process;
    bool m_started = false;
};

// Well below the Nook, on the full-screen window.
void clickIntoTheCall() {
    xdotool({"mousemove", "640", "980"});
    xdotool({"click", "1"});
}

// The first window whose title matches, as xdotool finds it (waiting for it to be mapped).
uint32_t windowTitled(const QString& pattern) {
    QProcess search;
    search.start(QStringLiteral("xdotool"),
                 {"search", "--sync", "--onlyvisible", "--name", pattern});
    search.waitForFinished(10000);
    return search.readAllStandardOutput().split('\n').value(0).trimmed().toUInt();
}

QColor onScreenAt(QPoint global) {
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, global.x(), global.y(), 1, 1)
        .toImage()
        .pixelColor(0, 0);
}

} // namespace

// The demo ticks the card's beats one by one; each lingers, then leaves, and the rows below
// close up. Once the motion is over, nothing may be left where no row is: no checkmark, no
// strike-through, no edge of the row that left.
TEST(NookOnScreen, ABeatThatLeavesLeavesNothingBehind) {
    SKIP_WITHOUT_X();
    Nook demo({"--demo"});
    nook::BeatListModel& beats = *demo.controller.model().beats();
    int left = 0;
    int shown = 0;
    for (int step = 0; step < 40 && left < 3; ++step) {
        demo.scheduler.advance(0.5);
        QTest::qWait(250); // the demo's own pace, so that motions overlap as they do live
        if (beats.rowCount() < shown) {
            ++left;
            waitUntilStill(demo);
            const QList<QPoint> marks = marksWhereNothingIs(demo);
            EXPECT_TRUE(marks.isEmpty())
                << marks.size() << " stray pixels after beat " << left << " left, the first at "
                << marks.value(0).x() << "," << marks.value(0).y();
        }
        shown = beats.rowCount();
    }
    EXPECT_EQ(left, 3);
}

namespace {

struct Manager {
    const char* name;
    QString program;
    QStringList arguments;
};

// Asks the window manager to put `window` in or out of full screen, as a user's key or menu
// does.
void setFullScreen(uint32_t window, bool on) {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = xAtom("_NET_WM_STATE");
    message.data.data32[0] = on ? 1 : 0;
    message.data.data32[1] = xAtom("_NET_WM_STATE_FULLSCREEN");
    message.data.data32[3] = 1;
    xcb_send_event(xConnection(), 0, xRoot(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(xConnection());
}

// Whether a window manager holds the screen (owns the WM_S0 selection).
bool windowManagerRunning() {
    return xcb::windowManagerRunning(xConnection());
}

// Whether the X server shows the window (it and its parents mapped).
bool mapped(uint32_t window) {
    xcb_get_window_attributes_reply_t* reply = xcb_get_window_attributes_reply(
        xConnection(), xcb_get_window_attributes(xConnection(), window), nullptr);
    const bool viewable = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(reply);
    return viewable;
}

uint32_t activeWindow() {
    return xProperty(xRoot(), "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW).value(0);
}

// An xterm as the call, white so that the dark Nook shows against it.
std::unique_ptr<Program> startCall(const QString& title, bool fullScreen) {
    QStringList arguments{"-bg", "white", "-T", title};
    if (fullScreen)
        arguments.prepend("-fullscreen");
    return std::make_unique<Program>(QStringLiteral("xterm"), arguments);
}

class StacksAboveFullScreen : public testing::TestWithParam<Manager> {};

} // namespace

// A call that is full-screen, in every order a user meets it: full-screen before the Nook
// starts, made full-screen after the Nook is up, a second full-screen window, and a card that
// surfaces after the call was raised over the Nook. While "always on top" is on the Nook stays
// above the focused full-screen call (in the window manager's stacking order and on screen);
// with it off the call covers it until Ctrl+Shift+Space brings it up. Under openbox, xfwm4
// (with its compositor, as it starts), mutter (GNOME on Xorg) and kwin_x11 (KDE Plasma X11).
TEST_P(StacksAboveFullScreen, InEveryOrder) {
    SKIP_WITHOUT_X();
    const Manager& manager = GetParam();
    if (QStandardPaths::findExecutable(manager.program).isEmpty())
        GTEST_SKIP() << manager.name << " is not installed (scripts/bootstrap installs it)";
    // The window manager of an earlier test has let go of the screen (its session bus ends
    // first, and it a moment later), and what it said of itself is gone with it.
    ASSERT_EVENTUALLY_FOR(!windowManagerRunning(), 10000);
    for (const char* property :
         {"_NET_SUPPORTED", "_NET_SUPPORTING_WM_CHECK", "_NET_ACTIVE_WINDOW"})
        xcb_delete_property(xConnection(), xRoot(), xAtom(property));
    xcb_flush(xConnection());
    // xfwm4 keeps its settings in Xfconf, and mutter and kwin_x11 want a session bus too: each
    // gets one of its own, so that nothing outlives the window manager.
    PrivateSessionBus bus;
    ASSERT_EQ(bus.error(), QString());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DBUS_SESSION_BUS_ADDRESS", bus.address());
    Program windowManager(manager.program, manager.arguments, environment);
    ASSERT_TRUE(windowManager.started()) << manager.name;
    // Running once it says what it supports.
    ASSERT_EVENTUALLY_FOR(
        xProperty(xRoot(), "_NET_SUPPORTED", XCB_ATOM_ATOM).contains(xAtom("_NET_ACTIVE_WINDOW")),
        20000);

    auto nook = std::make_unique<Nook>();
    ASSERT_EVENTUALLY(!nook->controller.interactiveRect().isEmpty());
    const auto nookWindow = [&] { return uint32_t(nook->panel().winId()); };
    const auto insideTheNook = [&] {
        return nook->panel().mapToGlobal(nook->controller.interactiveRect().center());
    };
    // Above `call` in the stacking order, and drawn there.
    const auto nookAbove = [&](uint32_t call) {
        return stackedAbove(nookWindow(), call) && onScreenAt(insideTheNook()).lightness() < 40;
    };

    {
        SCOPED_TRACE("full-screen after the Nook");
        auto call = startCall("A call", false);
        const uint32_t callWindow = windowTitled(QStringLiteral("^A call$"));
        ASSERT_NE(callWindow, 0u);
        xdotool({"windowactivate", QString::number(callWindow)});
        ASSERT_EVENTUALLY_FOR(activeWindow() == callWindow, 10000);
        setFullScreen(callWindow, true);
        ASSERT_EVENTUALLY(xProperty(callWindow, "_NET_WM_STATE", XCB_ATOM_ATOM)
                              .contains(xAtom("_NET_WM_STATE_FULLSCREEN")));
        ASSERT_EVENTUALLY_FOR(nookAbove(callWindow), 10000);

        SCOPED_TRACE("the call minimised and restored");
        // Iconic (3) or normal (1), as the window manager says in WM_STATE.
        const auto wmState = [](uint32_t window) {
            return xProperty(window, "WM_STATE", xAtom("WM_STATE")).value(0);
        };
        xdotool({"windowminimize", QString::number(callWindow)});
        ASSERT_EVENTUALLY_FOR(wmState(callWindow) == 3, 10000);
        // The Nook stays: mapped, in the normal state, drawn.
        ASSERT_EVENTUALLY_FOR(wmState(nookWindow()) == 1 && mapped(nookWindow()) &&
                                  onScreenAt(insideTheNook()).lightness() < 40,
                              10000);
        QTest::qWait(300); // nothing takes it away a moment later
        EXPECT_EQ(wmState(nookWindow()), 1u);
        EXPECT_TRUE(mapped(nookWindow()));
        xdotool({"windowactivate", QString::number(callWindow)});
        ASSERT_EVENTUALLY_FOR(activeWindow() == callWindow && wmState(callWindow) == 1, 10000);
        ASSERT_EVENTUALLY_FOR(nookAbove(callWindow), 10000);

        SCOPED_TRACE("a second full-screen window");
        auto second = startCall("Another call", true);
        const uint32_t secondWindow = windowTitled(QStringLiteral("^Another call$"));
        ASSERT_NE(secondWindow, 0u);
        // Switched to, as with Alt+Tab: mutter maps a new window below the focused one.
        xdotool({"windowactivate", QString::number(secondWindow)});
        ASSERT_EVENTUALLY_FOR(activeWindow() == secondWindow, 10000);
        ASSERT_EVENTUALLY_FOR(nookAbove(secondWindow), 10000);
        // The call still has the focus: the Nook took nothing.
        EXPECT_EQ(activeWindow(), secondWindow);

        SCOPED_TRACE("a card surfaces while covered");
        xdotool({"windowraise", QString::number(secondWindow)});
        // The interviewer's question matched: its card surfaces.
        nook->controller.model().pick(0);
        ASSERT_EVENTUALLY(nook->controller.model().mainArea() == "card");
        ASSERT_EVENTUALLY_FOR(nookAbove(secondWindow), 10000);
        waitUntilStill(*nook);
        // The card itself on screen: its dark face with the question's light text on it.
        const auto cardShown = [&] {
            const QImage shot = onScreen(*nook, sceneRect(nook->item("card")));
            int light = 0, dark = 0;
            for (int y = 0; y < shot.height(); ++y)
                for (int x = 0; x < shot.width(); ++x) {
                    const int lightness = QColor(shot.pixel(x, y)).lightness();
                    light += lightness > 180;
                    dark += lightness < 40;
                }
            return light > 200 && dark > shot.width() * shot.height() / 2;
        };
        ASSERT_EVENTUALLY_FOR(cardShown(), 10000);
        EXPECT_TRUE(stackedAbove(nookWindow(), secondWindow));
        // The whole screen as the user sees it, when asked for.
        if (const QString folder = qEnvironmentVariable("QUILLET_SCREENSHOT_DIR");
            !folder.isEmpty())
            QGuiApplication::primaryScreen()->grabWindow(0).save(
                QDir(folder).filePath(QStringLiteral("fullscreen-%1.png").arg(manager.name)));
        nook->controller.vm().dismissCard();
    }

    {
        SCOPED_TRACE("full-screen first");
        nook.reset();
        auto call = startCall("A call", true);
        const uint32_t callWindow = windowTitled(QStringLiteral("^A call$"));
        ASSERT_NE(callWindow, 0u);
        clickIntoTheCall();
        ASSERT_EVENTUALLY_FOR(activeWindow() == callWindow, 10000);
        nook = std::make_unique<Nook>();
        ASSERT_EVENTUALLY(!nook->controller.interactiveRect().isEmpty());
        ASSERT_EVENTUALLY_FOR(nookAbove(callWindow), 10000);
        EXPECT_EQ(activeWindow(), callWindow);

        SCOPED_TRACE("always on top off");
        nook->controller.vm().setAlwaysOnTop(false);
        clickIntoTheCall();
        ASSERT_EVENTUALLY_FOR(stackedAbove(callWindow, nookWindow()), 10000);
        ASSERT_EVENTUALLY(onScreenAt(insideTheNook()).lightness() > 200);
        QSignalSpy picker(&nook::AppNotifier::instance(), &nook::AppNotifier::surfacePicker);
        xdotool({"key", "ctrl+shift+space"});
        ASSERT_EVENTUALLY_EQ(picker.count(), 1);
        ASSERT_EVENTUALLY_FOR(nookAbove(callWindow), 10000);

        // The picker is typed into: it takes the keyboard, and Escape gives it back to the call.
        // Not under kwin_x11: its focus-stealing prevention refuses the activation, since the
        // grabbed key press leaves the Nook without a user time.
        ASSERT_TRUE(nook->controller.vm().showingPicker());
        if (manager.name == std::string("kwin_x11"))
            return;
        ASSERT_EVENTUALLY(activeWindow() == nookWindow());
        xdotool({"key", "Escape"});
        ASSERT_EVENTUALLY(!nook->controller.vm().showingPicker());
        ASSERT_EVENTUALLY(activeWindow() == callWindow);
    }
}

INSTANTIATE_TEST_SUITE_P(NookOnScreen, StacksAboveFullScreen,
                         testing::Values(Manager{"openbox", "openbox", {"--sm-disable"}},
                                         Manager{"xfwm4", "xfwm4", {}},
                                         Manager{"mutter", "mutter", {"--x11", "--sm-disable"}},
                                         Manager{"kwin_x11", "kwin_x11", {}}),
                         [](const testing::TestParamInfo<Manager>& p) {
                             return std::string(p.param.name);
                         });

// Without a compositor the window is cut to its content: a tooltip must fall inside that
// shape to be seen at all. Each of the pill's buttons shows its tooltip whole, on screen.
// A tooltip opens under the pill, never over it, and is seen there although the window is cut
// to the Nook's content.
TEST(NookOnScreen, TooltipsOpenBelowThePillAndAreSeen) {
    SKIP_WITHOUT_X();
    Nook nook;
    ASSERT_EVENTUALLY(!nook.controller.interactiveRect().isEmpty());
    for (const char* button : {"pickerButton", "transcriptButton", "quitButton"}) {
        SCOPED_TRACE(button);
        QQuickItem* target = nook.item(button);
        ASSERT_NE(target, nullptr);
        const QPoint centre = nook.panel().mapToGlobal(
            target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint());
        xdotool({"mousemove", QString::number(centre.x()), QString::number(centre.y())});
        ASSERT_EVENTUALLY(nook.item("toolTip") != nullptr);
        QQuickItem* tip = nook.item("toolTip");
        const QRect tipBox = sceneRect(tip);
        EXPECT_GT(tipBox.top(), nook.controller.interactiveRect().bottom())
            << tipBox.x() << "," << tipBox.y() << " " << tipBox.width() << "x" << tipBox.height();
        // Drawn where it says: the tooltip's own fill, neither the desktop nor the panel's black.
        const QPoint inside =
            nook.panel().mapToGlobal(QPoint(tipBox.left() + 3, tipBox.center().y()));
        ASSERT_EVENTUALLY(onScreenAt(inside) == tip->property("color").value<QColor>());
        xdotool({"mousemove", "640", "1000"});
        ASSERT_EVENTUALLY(nook.item("toolTip") == nullptr);
    }
}

// With the interview menu open, a click on an answer row outside it only closes the menu: no
// card comes up and the picker stays.
TEST(NookOnScreen, AClickThatClosesTheMenuPicksNothing) {
    SKIP_WITHOUT_X();
    Nook nook;
    SessionViewModel& vm = nook.controller.vm();
    ASSERT_GE(vm.bank().answers.size(), 3);
    vm.setShowingPicker(true);
    ASSERT_EVENTUALLY(nook.item("interviewMenuButton") != nullptr);
    QTest::qWait(500); // the picker scales in
    const auto clickOn = [&](QQuickItem* item) {
        const QPoint at = nook.panel().mapToGlobal(
            item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
        xdotool({"mousemove", QString::number(at.x()), QString::number(at.y())});
        xdotool({"click", "1"});
    };
    clickOn(nook.item("interviewMenuButton"));
    QPointer<QObject> menu = findAll(nook.panel(), "interviewMenu").value(0);
    ASSERT_NE(menu, nullptr);
    ASSERT_EVENTUALLY(menu->property("opened").toBool());

    // The last row lies below the menu.
    QQuickItem* lastRow = nullptr;
    for (QObject* row : findAll(nook.panel(), "pickerRow"))
        if (row->property("answerIndex").toInt() == int(vm.bank().answers.size()) - 1)
            lastRow = qobject_cast<QQuickItem*>(row);
    ASSERT_NE(lastRow, nullptr);
    clickOn(lastRow);
    ASSERT_EVENTUALLY(!menu || !menu->property("visible").toBool());
    QTest::qWait(300);
    ASSERT_FALSE(vm.activeAnswer().has_value()) << "the click also picked a row";
    EXPECT_TRUE(vm.showingPicker());

    // The next click picks.
    clickOn(lastRow);
    ASSERT_EVENTUALLY(vm.activeAnswer().has_value());
    EXPECT_EQ(vm.activeAnswer()->id, vm.bank().answers.constLast().id);
}
