#include "core/VirtualScheduler.h"
#include "session/FakePreferences.h"
#include "support/Eventually.h"
#include "support/TempHome.h"
#include "ui/QuickProbe.h"
#include "ui/nook/NookModel.h"
#include "ui/nook/NookPanelController.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QQuickView>
#include <QScreen>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

using namespace quillet;
using namespace quillet::test;

namespace quillet::test {
extern QString gXServerMissing;
}

#define SKIP_WITHOUT_X()                                                                           \
    if (!gXServerMissing.isEmpty())                                                                \
    GTEST_SKIP() << "no X server: " << gXServerMissing.toStdString()

// The Nook's views drawn into a real window of the private X server, and read back from the
// screen: what the user sees, partial repaints included.
namespace {

// The Nook as the program shows it: the panel controller with the X11 backend and the shipped
// bank, on virtual time (Qt Quick's own transitions run on the real clock).
struct Nook {
    explicit Nook(const QStringList& arguments = {}) {
        controller.bootstrap(arguments);
        scheduler.advance(0); // the launch steps
        EXPECT_TRUE(QTest::qWaitForWindowExposed(controller.panel()));
    }
    QQuickView& panel() { return *controller.panel(); }
    QQuickItem* item(const QString& name) { return shownItem(panel(), name); }

    TempHome home;
    bool shippedBank = QFile::copy(QStringLiteral(QUILLET_SOURCE_DIR "/resources/bank.json"),
                                   home.file("shipped.json"));
    VirtualScheduler scheduler;
    FakePreferences preferences;
    nook::NookPanelController controller{
        {&scheduler, &preferences, home.file("logs"), home.file("banks"),
         BankSources{home.file("bank.json"), home.file("shipped.json")},
         home.file("unprepped.jsonl"), nook::createWindowSystem(), nook::createGlobalHotKey()}};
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
