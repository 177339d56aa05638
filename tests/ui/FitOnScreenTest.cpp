#include "session/ListeningRig.h"
#include "support/Eventually.h"
#include "ui/PrivateSessionBus.h"
#include "ui/PrivateXServer.h"
#include "ui/QuickProbe.h"
#include "ui/XcbQueries.h"
#include "ui/nook/NookModel.h"
#include "ui/nook/NookPanelController.h"
#include "ui/settings/DesktopChoices.h"
#include "ui/settings/FileRevealer.h"
#include "ui/settings/SettingsModel.h"
#include "ui/settings/SettingsWindow.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickView>
#include <QScreen>
#include <QSignalSpy>
#include <QStandardPaths>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>

using namespace quillet;
using namespace quillet::test;

// How the Nook and the settings window fit on the screens users have, measured where the
// window managers users run place and draw them: every text whole in its box (no text cut
// short where its box has room, none drawn past an edge), the notices as wide as the Nook with
// its padding, a card that leaves a small screen usable, and an empty transcript that says
// what will show. One window manager per test, on the screen this run's X server has (the
// runs differ by size); each test goes through the desktop's light and dark preference.
namespace {

struct Manager {
    const char* name;
    QString program;
    QStringList arguments;
};
void PrintTo(const Manager& manager, std::ostream* out) {
    *out << manager.name;
}

xcb_connection_t* xConnection() {
    return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
}

xcb_atom_t xAtom(const char* name) {
    return xcb::atom(xConnection(), name);
}

xcb_window_t xRoot() {
    return xcb::root(xConnection());
}

QList<uint32_t> rootAtoms(const char* name) {
    return xcb::property(xConnection(), xRoot(), name, XCB_ATOM_ATOM);
}

// Whether a window manager holds the screen (owns the WM_S0 selection).
bool windowManagerRunning() {
    return xcb::windowManagerRunning(xConnection());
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

private:
    QProcess m_process;
    bool m_started = false;
};

QRectF sceneRect(const QQuickItem* item) {
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

// Drawn: the item and everything above it visible and not faded out.
bool drawn(const QQuickItem* item) {
    for (; item; item = item->parentItem())
        if (!item->isVisible() || item->opacity() < 0.01)
            return false;
    return true;
}

// Where a text's glyphs go across its box, by its alignment (a text wider than its box spills
// out on the side its alignment leaves open).
QRectF paintedBox(const QQuickItem* text) {
    const qreal painted = text->property("contentWidth").toReal();
    const int alignment = text->property("effectiveHorizontalAlignment").toInt();
    qreal left = 0;
    if (alignment == Qt::AlignRight)
        left = text->width() - painted;
    else if (alignment == Qt::AlignHCenter)
        left = (text->width() - painted) / 2;
    return text->mapRectToScene(
        QRectF(std::min<qreal>(0, left), 0, std::max(text->width(), painted), text->height()));
}

// What of the scene shows an item across: `frame` (the window's shape), narrowed by every
// ancestor that clips.
QRectF seenAcross(const QQuickItem* item, const QRectF& frame) {
    QRectF room = frame;
    for (QQuickItem* up = item->parentItem(); up; up = up->parentItem())
        if (up->clip())
            room &= sceneRect(up);
    return room;
}

// Every text drawn under `item` that the user does not see whole: cut short (elided), wider
// than its box, or drawn past the left or right edge of what shows it; and every button
// (named "…Button") not wholly there. (Up and down, scrolled pages and lists hide rows on
// purpose.) Texts named in `mayGiveWay` may be cut short.
void collectCuts(QQuickItem* item, const QRectF& frame, const QStringList& mayGiveWay,
                 QStringList& cuts) {
    if (!item || inLeavingArea(item) || !drawn(item))
        return;
    const bool text = item->inherits("QQuickText");
    const bool edit = item->inherits("QQuickTextEdit");
    const QString words = item->property("text").toString();
    if (item->objectName().endsWith(QLatin1String("Button"))) {
        const QRectF box = sceneRect(item);
        const QRectF room = seenAcross(item, frame);
        if (box.left() < room.left() - 0.5 || box.right() > room.right() + 0.5)
            cuts.append(QStringLiteral("%1 lies from x %2 to %3, seen from %4 to %5")
                            .arg(item->objectName())
                            .arg(box.left())
                            .arg(box.right())
                            .arg(room.left())
                            .arg(room.right()));
    }
    if ((text || edit) && !words.trimmed().isEmpty()) {
        QString why;
        const qreal painted = item->property("contentWidth").toReal();
        const QRectF room = seenAcross(item, frame);
        const QRectF glyphs = paintedBox(item);
        if (text && item->property("truncated").toBool() &&
            !mayGiveWay.contains(item->objectName()))
            why = QStringLiteral("cut short in %1 px").arg(item->width());
        else if (painted > item->width() + 0.5)
            why = QStringLiteral("%1 px wide in a box of %2").arg(painted).arg(item->width());
        else if (glyphs.left() < room.left() - 0.5 || glyphs.right() > room.right() + 0.5)
            why = QStringLiteral("drawn from x %1 to %2, seen from %3 to %4")
                      .arg(glyphs.left())
                      .arg(glyphs.right())
                      .arg(room.left())
                      .arg(room.right());
        if (!why.isEmpty())
            cuts.append(
                QStringLiteral("\"%1\" (%2): %3").arg(words.left(80), item->objectName(), why));
    }
    for (QQuickItem* child : item->childItems())
        collectCuts(child, frame, mayGiveWay, cuts);
}

QStringList cutTexts(QQuickWindow& window, const QRectF& frame,
                     const QStringList& mayGiveWay = {}) {
    QStringList cuts;
    collectCuts(window.contentItem(), frame, mayGiveWay, cuts);
    return cuts;
}

// The first text drawn that holds `part`.
QQuickItem* textSaying(QQuickWindow& window, const QString& part) {
    QList<QQuickItem*> found;
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
        if (!item || inLeavingArea(item) || !drawn(item))
            return;
        if ((item->inherits("QQuickText") || item->inherits("QQuickTextEdit")) &&
            item->property("text").toString().contains(part))
            found.append(item);
        for (QQuickItem* child : item->childItems())
            walk(child);
    };
    walk(window.contentItem());
    return found.value(0);
}

// The screen's picture of a rectangle of a window's scene.
QImage onScreen(QQuickWindow& window, const QRect& sceneBox) {
    const QRect box = sceneBox.translated(window.position());
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, box.x(), box.y(), box.width(), box.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// Waits until the window has drawn a frame: the positioners and layouts have placed their
// items for what the window shows now.
void drawnAgain(QQuickWindow& window) {
    QSignalSpy frame(&window, &QQuickWindow::frameSwapped);
    window.update();
    EXPECT_TRUE(frame.wait(10000)) << "no frame drawn";
}

struct NullRevealer final : settings::FileRevealer {
    void reveal(const QString&) override {}
};

// Quillet as a first launch shows it, the shipped bank and all, with the Nook on the panel
// controller and the settings window beside it; a fake sound server with Chromium running
// and a scripted recognizer let it listen.
struct Quillet : ListeningRig {
    Quillet() {
        QFile::copy(QStringLiteral(QUILLET_SOURCE_DIR "/resources/bank.json"),
                    home.file("shipped.json"));
        audio.running.processNames = {QStringLiteral("chromium")};
        nook::NookPanelServices nookServices{
            &scheduler,
            &preferences,
            home.file("logs"),
            home.file("banks"),
            BankSources{home.file("bank.json"), home.file("shipped.json")},
            home.file("unprepped.jsonl"),
            nook::createWindowSystem(),
            nook::createGlobalHotKey(),
            services()};
        controller = std::make_unique<nook::NookPanelController>(std::move(nookServices));
        controller->bootstrap({});
        scheduler.advance(0); // the launch steps
        settingsModel = std::make_unique<settings::SettingsModel>(
            controller->vm(),
            settings::SettingsPlaces{home.file("logs"), home.file("unprepped.jsonl"),
                                     home.file("bank.json"), home.file("bin")},
            &revealer);
        settingsWindow = std::make_unique<settings::SettingsWindow>(*settingsModel);
        settingsWindow->keepClearOf([this] { return controller->visibleRect(); });
        controller->model().setSettingsHandler([this] { settingsWindow->open(); });
        // One key each way a key can be bound, the longest state first.
        settingsModel->desktop()->setHotKeyBindings({nook::HotKeyBinding::unbound,
                                                     nook::HotKeyBinding::byDesktop,
                                                     nook::HotKeyBinding::byQuillet});
    }
    ~Quillet() {
        settingsWindow.reset();
        settingsModel.reset();
        controller.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    SessionViewModel& vm() { return controller->vm(); }
    QQuickView& nook() { return *controller->panel(); }
    QQuickItem* nookItem(const QString& name) { return shownItem(nook(), name); }
    // Lets the bindings, layouts and transitions (on the real clock) settle: the main area has
    // come in whole, the one before it is gone, and a frame has been drawn since (the Nook's
    // content takes its new size as the frame is prepared).
    void settle() {
        scheduler.advance(0);
        QTest::qWait(100);
        EXPECT_TRUE(QTest::qWaitFor([this] { return mainAreaStill(); }, 10000))
            << "the Nook's main area kept moving";
        drawnAgain(nook());
    }
    bool mainAreaStill() {
        QQuickItem* area = nookItem("mainArea");
        if (!area)
            return false;
        for (QQuickItem* child : area->childItems()) {
            if (child->objectName() == QLatin1String("leaving")) {
                if (!child->childItems().isEmpty())
                    return false;
            } else if (std::abs(child->scale() - 1) > 1e-6 || child->opacity() < 1) {
                return false;
            }
        }
        return true;
    }

    NullRevealer revealer;
    std::unique_ptr<nook::NookPanelController> controller;
    std::unique_ptr<settings::SettingsModel> settingsModel;
    std::unique_ptr<settings::SettingsWindow> settingsWindow;
};

// The whole screen, saved when QUILLET_SCREENSHOT_DIR names a folder, to look at.
void keepPicture(const QString& name) {
    const QString folder = qEnvironmentVariable("QUILLET_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return;
    const QSize size = QGuiApplication::primaryScreen()->size();
    QGuiApplication::primaryScreen()->grabWindow(0).save(QDir(folder).filePath(
        QStringLiteral("fit-%1-%2x%3.png").arg(name).arg(size.width()).arg(size.height())));
}

// The Nook's texts and buttons are whole in the state it shows now. Where the pill is at its
// widest and still has no room for all, its status may give way, down to its first word, and
// then its flash, down to the room left.
void expectNookWhole(Quillet& q, const QString& state) {
    QQuickItem* content = q.nookItem("content");
    ASSERT_NE(content, nullptr);
    QStringList mayGiveWay;
    QQuickItem* pill = q.nookItem("pill");
    if (pill && pill->width() >= pill->property("widest").toReal()) {
        mayGiveWay = {"statusText", "flashText"};
        QQuickItem* status = q.nookItem("statusText");
        QQuickItem* flash = q.nookItem("flashText");
        ASSERT_NE(status, nullptr);
        EXPECT_GE(status->width() + 0.5, pill->property("statusLeast").toReal())
            << state.toStdString() << ": the status is cut to " << status->width() << " px";
        if (flash) {
            EXPECT_GE(flash->width() + 0.5,
                      std::min(flash->implicitWidth(), pill->property("flashRoom").toReal()))
                << state.toStdString() << ": the flash is cut to " << flash->width() << " px";
        }
    }
    const QStringList cuts = cutTexts(q.nook(), sceneRect(content), mayGiveWay);
    EXPECT_TRUE(cuts.isEmpty()) << state.toStdString() << ":\n  "
                                << cuts.join("\n  ").toStdString();
}

// The notices under the main area span the Nook, edge to edge on screen; their symbols stand
// under the grip's mark, in the main area's padding; the last keeps off the Nook's rounded
// bottom edge.
void expectNoticesSpanTheNook(Quillet& q, const QString& state) {
    SCOPED_TRACE(state.toStdString());
    QQuickItem* content = q.nookItem("content");
    ASSERT_NE(content, nullptr);
    const QRectF nook = sceneRect(content);
    QQuickItem* grip = q.nookItem("grip");
    ASSERT_NE(grip, nullptr);
    qreal lowest = 0;
    for (const char* name : {"headphoneBanner", "systemAudioBanner", "deviceBanner"}) {
        SCOPED_TRACE(name);
        QQuickItem* banner = q.nookItem(name);
        ASSERT_NE(banner, nullptr);
        const QRectF box = sceneRect(banner);
        EXPECT_DOUBLE_EQ(box.left(), nook.left());
        EXPECT_DOUBLE_EQ(box.right(), nook.right());
        lowest = std::max(lowest, box.bottom());
        auto* icon = banner->findChild<QQuickItem*>("noticeIcon");
        ASSERT_NE(icon, nullptr);
        EXPECT_NEAR(sceneRect(icon).center().x(), sceneRect(grip).center().x(), 0.5);

        // On screen: one row through the banner's tint above its text. The tint runs from the
        // Nook's outline on the left to its outline on the right (once the screen, which a
        // compositor paints a moment later, shows the Nook as it is now).
        const int y = int(box.top()) + 2;
        int left = -1;
        int right = -1;
        const int width = int(nook.width());
        const auto tintSpansTheNook = [&] {
            const QImage row = onScreen(q.nook(), QRect(int(nook.left()), y, width, 1));
            const QRgb tint = row.pixel(width / 2, 0);
            // (A compositor's shadow of the window's shape may darken a pixel or two by a few
            // levels; the panel's black and outline lie much further off.)
            const auto tinted = [&](int x) {
                const QRgb p = row.pixel(x, 0);
                return std::abs(qRed(p) - qRed(tint)) <= 12 &&
                       std::abs(qGreen(p) - qGreen(tint)) <= 12 &&
                       std::abs(qBlue(p) - qBlue(tint)) <= 12;
            };
            left = right = width / 2;
            while (left > 0 && tinted(left - 1))
                --left;
            while (right + 1 < width && tinted(right + 1))
                ++right;
            return left <= 2 && right >= width - 3;
        };
        EXPECT_TRUE(QTest::qWaitFor(tintSpansTheNook, 5000))
            << "the tint runs from " << left << " to " << right << " of " << width << " px";
    }
    EXPECT_GE(nook.bottom() - lowest, 8);
}

class Fits : public testing::TestWithParam<Manager> {};

} // namespace

TEST_P(Fits, TheNookAndTheSettingsWindow) {
    SKIP_WITHOUT_X();
    const Manager& manager = GetParam();
    if (QStandardPaths::findExecutable(manager.program).isEmpty())
        GTEST_SKIP() << manager.name << " is not installed (scripts/bootstrap installs it)";
    const QSize screen = QGuiApplication::primaryScreen()->size();

    // The window manager of an earlier test has let go of the screen, and what it said of
    // itself is gone with it. Each gets a session bus of its own.
    ASSERT_EVENTUALLY_FOR(!windowManagerRunning(), 10000);
    for (const char* property :
         {"_NET_SUPPORTED", "_NET_SUPPORTING_WM_CHECK", "_NET_ACTIVE_WINDOW", "_NET_WORKAREA"})
        xcb_delete_property(xConnection(), xRoot(), xAtom(property));
    xcb_flush(xConnection());
    PrivateSessionBus bus;
    ASSERT_EQ(bus.error(), QString());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DBUS_SESSION_BUS_ADDRESS", bus.address());
    Program windowManager(manager.program, manager.arguments, environment);
    ASSERT_TRUE(windowManager.started()) << manager.name;
    ASSERT_EVENTUALLY_FOR(rootAtoms("_NET_SUPPORTED").contains(xAtom("_NET_ACTIVE_WINDOW")), 20000);

    for (const bool dark : {false, true}) {
        const QString scheme = dark ? QStringLiteral("dark") : QStringLiteral("light");
        SCOPED_TRACE(scheme.toStdString());
        const QString picture = QStringLiteral("%1-%2").arg(manager.name, scheme);
        // A call under the Nook, light or dark like the desktop.
        Program call(QStringLiteral("xterm"),
                     {"-maximized", "-bg", dark ? "#1e1e1e" : "white", "-T", "A call"},
                     environment);
        Quillet q;
        q.settingsModel->setDark(dark);
        ASSERT_EVENTUALLY(!q.controller->interactiveRect().isEmpty());
        SessionViewModel& vm = q.vm();
        // With a card up, the Nook leaves most of the screen to the call: it takes at most
        // 60 % of its height.
        const auto expectLeavesTheScreenUsable = [&](const char* state) {
            EXPECT_LE(q.controller->interactiveRect().height(), std::floor(screen.height() * 0.6))
                << state << ": the Nook takes " << q.controller->interactiveRect().height()
                << " of " << screen.height() << " px";
        };

        // The transcript before anything is heard says what it will show, whole.
        vm.setShowingTranscript(true);
        ASSERT_EVENTUALLY(q.nookItem("transcriptPlaceholder") != nullptr);
        q.settle();
        EXPECT_TRUE(shownText(q.nook(), "transcriptPlaceholder").contains("appears here"));
        expectNookWhole(q, "empty transcript");
        keepPicture(picture + "-transcript");
        vm.setShowingTranscript(false);

        // The Nook hangs at the top centre of the screen, wholly on it.
        {
            const QRect shown = q.controller->visibleRect();
            EXPECT_NEAR(shown.center().x(), screen.width() / 2, 1)
                << "the Nook spans x " << shown.left() << " to " << shown.right();
            EXPECT_EQ(shown.top(), 0);
        }

        // The pill, listening to Chromium: its status whole beside the controls.
        ASSERT_TRUE(startListening(vm));
        ASSERT_EVENTUALLY(shownText(q.nook(), "statusText") == "listening · Chromium");
        q.settle();
        expectNookWhole(q, "listening");
        keepPicture(picture + "-listening");

        // The interviewer asks what the bank has no answer for: the hint, whole, with its key.
        vm.ingest(Speaker::them, "How is the weather over there today?");
        ASSERT_EVENTUALLY(shownText(q.nook(), "flashText").endsWith("Ctrl+Shift+Space"));
        q.settle();
        expectNookWhole(q, "the no-match hint");
        keepPicture(picture + "-hint");
        // A question close to one of the bank's: the hint names it.
        vm.ingest(Speaker::them, "What made you want to work for a company like ours");
        ASSERT_EVENTUALLY(shownText(q.nook(), "flashText").startsWith("Did they ask"));
        q.settle();
        expectNookWhole(q, "the guess");
        keepPicture(picture + "-guess");
        // A guess at one of the bank's longest questions.
        vm.ingest(Speaker::them, "When did something in production break on your watch?");
        ASSERT_EVENTUALLY(shownText(q.nook(), "flashText").contains("broke in"));
        q.settle();
        expectNookWhole(q, "a long guess");
        keepPicture(picture + "-long-guess");

        // Three notices under the pill, then under a card.
        vm.setHeadphoneWarning(true);
        vm.setSystemAudioNotice(
            "Chromium's audio can't be captured — the call is heard through the microphone only.");
        vm.setDeviceNotice("The microphone was unplugged — listening through the system default.");
        q.settle();
        expectNookWhole(q, "notices under the pill");
        expectNoticesSpanTheNook(q, "under the pill");
        keepPicture(picture + "-notices");

        // The shipped bank's longest card, its six points all unsaid.
        vm.ingest(Speaker::them, "Tell me about a time something broke in production?");
        ASSERT_EVENTUALLY(q.controller->model().mainArea() == "card");
        q.settle();
        expectNookWhole(q, "card with notices");
        expectNoticesSpanTheNook(q, "under the card");
        expectLeavesTheScreenUsable("card with notices");
        keepPicture(picture + "-card-notices");
        vm.setHeadphoneWarning(false);
        vm.setSystemAudioNotice({});
        vm.setDeviceNotice({});
        q.settle();
        expectNookWhole(q, "card");
        expectLeavesTheScreenUsable("card");
        keepPicture(picture + "-card");
        vm.dismissCard();
        vm.stopListening();

        // The picker: the bank's line names the shipped bank and how to replace it.
        vm.setShowingPicker(true);
        ASSERT_EVENTUALLY(q.nookItem("bankLine") != nullptr);
        q.settle();
        EXPECT_TRUE(shownText(q.nook(), "bankLine").endsWith("edit bank.json"));
        expectNookWhole(q, "picker");
        keepPicture(picture + "-picker");
        vm.setShowingPicker(false);

        // The rehearsal summary of a run that dropped points.
        vm.startRehearsal(vm.bank().answers.value(1), false);
        q.settle();
        vm.endRehearsal();
        ASSERT_EVENTUALLY(q.controller->model().mainArea() == "summary");
        q.settle();
        expectNookWhole(q, "rehearsal summary");
        keepPicture(picture + "-summary");
        vm.dismissCard();
        ASSERT_EVENTUALLY(q.controller->model().mainArea() == "pill");
        q.settle();

        // The settings window, each tab, where the window manager put it.
        q.settingsWindow->open();
        QQuickView& settings = *q.settingsWindow->view();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&settings));
        for (const int tab : {0, 1, 2}) {
            SCOPED_TRACE(tab);
            QQuickItem* tabs = shownItem(settings, "tabs");
            ASSERT_NE(tabs, nullptr);
            tabs->setProperty("currentIndex", tab);
            q.settle();
            drawnAgain(settings);
            const QStringList cuts =
                cutTexts(settings, QRectF(QPointF(0, 0), QSizeF(settings.size())));
            EXPECT_TRUE(cuts.isEmpty())
                << "settings tab " << tab << ":\n  " << cuts.join("\n  ").toStdString();
            keepPicture(QStringLiteral("%1-settings-%2").arg(picture).arg(tab));
            // The texts that were seen cut are among those measured.
            const QStringList seenCut = tab == 0 ? QStringList{"not bound — add a custom shortcut",
                                                               "Ctrl+Shift+Space", "edit bank.json"}
                                        : tab == 2 ? QStringList{"edit bank.json"}
                                                   : QStringList{};
            for (const QString& words : seenCut)
                EXPECT_NE(textSaying(settings, words), nullptr) << words.toStdString();
        }
        settings.close();
    }
}

INSTANTIATE_TEST_SUITE_P(OnScreen, Fits,
                         testing::Values(Manager{"openbox", "openbox", {"--sm-disable"}},
                                         Manager{"xfwm4", "xfwm4", {}},
                                         Manager{"mutter", "mutter", {"--x11", "--sm-disable"}},
                                         Manager{"kwin_x11", "kwin_x11", {}}),
                         [](const testing::TestParamInfo<Manager>& p) {
                             return std::string(p.param.name);
                         });
