#include "ui/Contrast.h"
#include "ui/NookHarness.h"

#include <QDir>
#include <QImage>
#include <QPainter>

#include <cstdlib>

#include <gtest/gtest.h>

using namespace quillet;
using namespace quillet::test;

// Pictures of the Nook's main states for the README. They are drawn every run (so a view
// that stops drawing fails here) and saved when QUILLET_SCREENSHOT_DIR names a folder.
namespace {

// Whether the item and everything above it is drawn at full strength (not fading).
bool opaque(const QQuickItem* item) {
    for (; item; item = item->parentItem())
        if (!item->isVisible() || item->opacity() < 0.999)
            return false;
    return true;
}

void collectTexts(QQuickItem* item, QList<QQuickItem*>& texts) {
    if (!item || inLeavingArea(item))
        return;
    if (item->inherits("QQuickText") && !item->property("text").toString().trimmed().isEmpty())
        texts.append(item);
    for (QQuickItem* child : item->childItems())
        collectTexts(child, texts);
}

// Every text the Nook shows reads at 4.5 : 1 or more over a white, a black and a grey desktop;
// the scroll thumbs at 3 : 1.
void checkContrast(NookHarness& h, const QImage& frame, const QString& name) {
    QList<QQuickItem*> texts;
    collectTexts(h.view->contentItem(), texts);
    const QRect content = sceneBox(h.item("content"));
    for (const QColor& desktop : {QColor(Qt::white), QColor(Qt::black), QColor(0x80, 0x80, 0x80)}) {
        const QImage picture = overDesktop(frame, desktop);
        for (QQuickItem* text : texts) {
            // What shows of it: a list clips the rows scrolled out of its view.
            QRect box = sceneBox(text).intersected(content);
            for (QQuickItem* up = text->parentItem(); up; up = up->parentItem())
                if (up->clip())
                    box &= sceneBox(up);
            if (!opaque(text) || box.width() < 4 || box.height() < 4)
                continue;
            // A row under the list's faded edge is faded on purpose: it says there is more.
            bool faded = false;
            for (const char* fade : {"beatFadeTop", "beatFadeBottom"})
                if (QQuickItem* edge = h.item(fade))
                    faded = faded || sceneBox(edge).intersects(box);
            if (faded)
                continue;
            EXPECT_GE(measuredContrast(picture, box), 4.5)
                << name.toStdString() << " over " << desktop.name().toStdString() << ": \""
                << text->property("text").toString().toStdString() << "\"";
        }
        for (const char* thumb : {"beatScrollBar", "pickerScrollBar"}) {
            QQuickItem* bar = h.item(thumb);
            if (!bar || !opaque(bar))
                continue;
            auto* handle = bar->property("contentItem").value<QQuickItem*>();
            ASSERT_NE(handle, nullptr);
            const QRect around = sceneBox(handle).adjusted(-4, 0, 4, 0);
            EXPECT_GE(measuredContrast(picture, around), 3.0) << name.toStdString() << " " << thumb;
        }
    }
}

// The panel's fill is the same everywhere along its bottom edge, corners included, and at its
// top: no shadow shows through it (over white a shadow under the fill darkens it by four or
// five levels; a level or two is rounding).
void checkEvenFill(NookHarness& h, const QImage& frame, const QString& name) {
    const QRect content = sceneBox(h.item("content"));
    const QImage picture = overDesktop(frame, Qt::white);
    const auto same = [&](QPoint a, QPoint b) {
        EXPECT_LE(std::abs(picture.pixelColor(a).lightness() - picture.pixelColor(b).lightness()),
                  2)
            << name.toStdString() << " at " << a.x() << "," << a.y();
    };
    const int y = content.bottom() - 3;
    for (int x :
         {content.left() + 20, content.left() + 24, content.right() - 20, content.right() - 24})
        same(QPoint(x, y), QPoint(content.center().x(), y));
    same(QPoint(content.center().x(), content.top() + 2),
         QPoint(content.center().x() + 1, content.top() + 7));
}

void snapshot(NookHarness& h, const QString& name) {
    h.advance(0.5);
    QTest::qWait(450); // Qt Quick's transitions run on the real clock
    QImage frame = h.view->grabWindow();
    checkContrast(h, frame, name);
    checkEvenFill(h, frame, name);
    // The software renderer hands its see-through frame back labelled RGB32, alpha and all.
    if (frame.format() == QImage::Format_RGB32)
        frame.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied);
    QQuickItem* content = h.item("content");
    ASSERT_NE(content, nullptr);
    const QRect box = content->mapRectToScene(QRectF(0, 0, content->width(), content->height()))
                          .toAlignedRect()
                          .adjusted(-24, 0, 24, 24) // with the shadow
                          .intersected(frame.rect());
    QImage picture(box.size(), QImage::Format_ARGB32_Premultiplied);
    picture.fill(QColor(0x3a, 0x3f, 0x4b)); // a desktop behind the see-through panel
    {
        QPainter painter(&picture);
        painter.drawImage(QPoint(), frame, box);
    }
    // Something was drawn: the dark shape is there, and its shadow below it fades out.
    EXPECT_LT(picture.pixelColor(picture.width() / 2, 2).lightness(), 40) << name.toStdString();
    const int below = int(content->height());
    if (below + 22 < picture.height()) {
        const QColor desktop(0x3a, 0x3f, 0x4b);
        EXPECT_LT(picture.pixelColor(picture.width() / 2, below + 3).lightness(),
                  desktop.lightness() - 15)
            << name.toStdString();
        EXPECT_EQ(picture.pixelColor(picture.width() / 2, below + 22), desktop)
            << name.toStdString();
    }
    const QString dir = qEnvironmentVariable("QUILLET_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        ASSERT_TRUE(picture.save(QDir(dir).filePath(name + ".png"))) << name.toStdString();
        // The same over a light desktop: the Nook stays dark whatever is behind it.
        QImage light(box.size(), QImage::Format_ARGB32_Premultiplied);
        light.fill(QColor(0xee, 0xee, 0xf0));
        {
            QPainter painter(&light);
            painter.drawImage(QPoint(), frame, box);
        }
        ASSERT_TRUE(light.save(QDir(dir).filePath(name + "-light.png"))) << name.toStdString();
    }
}

AnswerBank demoBank() {
    Answer incident{"incident",
                    "Tell me about a time something broke in production.",
                    {"broke in production"},
                    {{"Set the scene: a bad deploy, alerts firing", {"deploy"}},
                     {"Impact: users couldn't log in", {"log in"}},
                     {"First move: rolled back before debugging", {"rolled back"}},
                     {"Root cause: a migration assumed a non-null column", {"migration"}},
                     {"Fix: made the migration safe and added a check to CI", {"ci check"}},
                     {"Lesson: rollback first, then investigate", {"lesson"}}}};
    Answer intro{"intro",
                 "Tell me about yourself.",
                 {"about yourself"},
                 {{"Backend engineer on payments, six years in", {"payments"}},
                  {"Grew from support into the platform team", {"platform"}}}};
    Answer design{"design",
                  "Walk me through a system you designed.",
                  {"system you designed"},
                  {{"The problem: payouts reconciled by hand every night", {"by hand"}},
                   {"Constraints: exactly-once, auditable, three banks", {"exactly once"}},
                   {"Design: an append-only ledger with idempotent writers", {"ledger"}},
                   {"Trade-off: eventual balances in exchange for a simple core", {"trade-off"}},
                   {"Rollout: shadow mode for a month beside the old job", {"shadow"}},
                   {"Result: reconciliation went from hours to minutes", {"minutes"}},
                   {"What I'd change: model refunds as their own entries", {"refunds"}}}};
    return AnswerBank{{incident, intro, design}, std::nullopt};
}

} // namespace

TEST(NookScreenshots, MainStates) {
    NookHarness h(demoBank(), QJsonObject{{"showAnswerTimer", true}});
    snapshot(h, "nook-pill");

    // The working bar: listening, and an utterance of the microphone being transcribed.
    ASSERT_TRUE(h.listen());
    h.recognizer->script({ScriptedProvider::Reply::says({})});
    h.recognizer->hold();
    for (int block = 0; block < 13; ++block)
        h.audio.liveMic().push(std::vector<float>(1600, block < 8 ? 0.05f : 0.0f));
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.vm.transcribing(); }, 10000));
    snapshot(h, "nook-working");
    h.recognizer->release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !h.vm.transcribing(); }, 10000));
    h.vm.stopListening();

    h.vm.ingest(Speaker::them, "So tell me about a time something broke in production");
    h.vm.ingest(Speaker::me, "we had a deploy go out and people couldn't log in");
    h.advance(42);
    h.vm.ingest(Speaker::me, "so I rolled back first"); // still lingering, drawn as done
    snapshot(h, "nook-card");

    // A card of seven points: more than fit, so the list says so.
    h.vm.dismissCard();
    h.vm.ingest(Speaker::them, "Walk me through a system you designed");
    snapshot(h, "nook-overflow");
    h.vm.dismissCard();
    h.vm.ingest(Speaker::them, "So tell me about a time something broke in production");
    h.vm.ingest(Speaker::me,
                "we had a deploy go out and people couldn't log in, so I rolled back first");

    h.vm.ingest(Speaker::me, "then it was a migration");
    h.model.collapseCard();
    snapshot(h, "nook-collapsed");

    h.vm.setShowingPicker(true);
    snapshot(h, "nook-picker");
    h.vm.setShowingPicker(false);

    h.vm.startRehearsal(h.vm.bank().answers[0], false);
    h.vm.ingest(Speaker::me, "a deploy broke log in so I rolled back, it was a migration");
    h.advance(67.8);
    h.vm.endRehearsal();
    snapshot(h, "nook-summary");

    // The transcript under the pill: both speakers' marks and lines.
    h.vm.dismissCard();
    h.vm.setShowingTranscript(true);
    snapshot(h, "nook-transcript");
}
