#include "core/VirtualScheduler.h"
#include "session/FakePreferences.h"
#include "support/Eventually.h"
#include "support/TempHome.h"
#include "ui/QuickProbe.h"
#include "ui/nook/NookModel.h"
#include "ui/nook/NookPanelController.h"

#include "ui/PanelHarness.h"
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

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>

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
    xcb_connection_t* c = xConnection();
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return result;
}

// A window property of 32-bit values (windows, atoms), read from the X server.
QList<uint32_t> xProperty(xcb_window_t window, const char* name, xcb_atom_t type) {
    xcb_connection_t* c = xConnection();
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, xAtom(name), type, 0, 4096), nullptr);
    QList<uint32_t> values;
    if (reply && reply->format == 32) {
        const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(reply));
        values = QList<uint32_t>(data, data + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    return values;
}

xcb_window_t xRoot() {
    return xcb_setup_roots_iterator(xcb_get_setup(xConnection())).data->root;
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

// A call joined full-screen: under a window manager that follows EWMH the Nook stays above it
// while "always on top" is on; with it off the call covers the Nook until Control-Shift-Space
// brings it to the front. Under openbox and xfwm4 (with its compositor, as it starts).
TEST(NookOnScreen, StaysAboveAFullScreenCall) {
    SKIP_WITHOUT_X();
    struct Manager {
        QString name, program;
        QStringList arguments;
    };
    // xfwm4 keeps its settings in Xfconf, which it reaches over a session bus of its own.
    const Manager managers[] = {{"openbox", "openbox", {"--sm-disable"}},
                                {"xfwm4", "dbus-run-session", {"--", "xfwm4"}}};
    for (const Manager& manager : managers) {
        SCOPED_TRACE(manager.name.toStdString());
        // What a window manager before this one said of itself is gone with it.
        for (const char* property :
             {"_NET_SUPPORTED", "_NET_SUPPORTING_WM_CHECK", "_NET_ACTIVE_WINDOW"})
            xcb_delete_property(xConnection(), xRoot(), xAtom(property));
        xcb_flush(xConnection());
        Program windowManager(manager.program, manager.arguments);
        ASSERT_TRUE(windowManager.started()) << manager.name.toStdString() << " is not installed";
        // Running once it says what it supports.
        ASSERT_EVENTUALLY_FOR(xProperty(xRoot(), "_NET_SUPPORTED", XCB_ATOM_ATOM)
                                  .contains(xAtom("_NET_ACTIVE_WINDOW")),
                              10000);

        Program call(QStringLiteral("xterm"), {"-fullscreen", "-bg", "white", "-T", "A call"});
        const uint32_t callWindow = windowTitled(QStringLiteral("^A call$"));
        ASSERT_NE(callWindow, 0u);
        // The user clicks into the call.
        clickIntoTheCall();
        ASSERT_EVENTUALLY(xProperty(xRoot(), "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW).value(0) ==
                          callWindow);

        Nook nook;
        ASSERT_EVENTUALLY(!nook.controller.interactiveRect().isEmpty());
        const uint32_t nookWindow = uint32_t(nook.panel().winId());
        const auto insideTheNook = [&] {
            return nook.panel().mapToGlobal(nook.controller.interactiveRect().center());
        };
        ASSERT_EVENTUALLY(stackedAbove(nookWindow, callWindow));
        ASSERT_EVENTUALLY(onScreenAt(insideTheNook()).lightness() < 40);
        // The call still has the focus: it is still full-screen, and the Nook took nothing.
        EXPECT_EQ(xProperty(xRoot(), "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW).value(0), callWindow);

        // With "always on top" off, a click into the call brings the call over the Nook.
        nook.controller.vm().setAlwaysOnTop(false);
        clickIntoTheCall();
        ASSERT_EVENTUALLY(stackedAbove(callWindow, nookWindow));
        ASSERT_EVENTUALLY(onScreenAt(insideTheNook()).lightness() > 200);

        QSignalSpy picker(&nook::AppNotifier::instance(), &nook::AppNotifier::surfacePicker);
        xdotool({"key", "ctrl+shift+space"});
        ASSERT_EVENTUALLY_EQ(picker.count(), 1);
        ASSERT_EVENTUALLY(stackedAbove(nookWindow, callWindow));
        ASSERT_EVENTUALLY(onScreenAt(insideTheNook()).lightness() < 40);

        // The picker is typed into: it takes the keyboard, and Escape gives it back to the call.
        ASSERT_TRUE(nook.controller.vm().showingPicker());
        ASSERT_EVENTUALLY(xProperty(xRoot(), "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW).value(0) ==
                          nookWindow);
        xdotool({"key", "Escape"});
        ASSERT_EVENTUALLY(!nook.controller.vm().showingPicker());
        ASSERT_EVENTUALLY(xProperty(xRoot(), "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW).value(0) ==
                          callWindow);
    }
}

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
