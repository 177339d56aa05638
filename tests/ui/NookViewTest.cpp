#include "support/Eventually.h"
#include "ui/NookHarness.h"
#include "ui/nook/NookText.h"

#include <QAnimationDriver>
#include <QEasingCurve>
#include <QElapsedTimer>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <functional>

#include <gtest/gtest.h>

using namespace quillet;
using namespace quillet::test;
namespace Palette = quillet::nook::Palette;

namespace {

QString mainArea(NookHarness& h) {
    for (const char* name : {"pill", "card", "picker", "summary"})
        if (h.item(name))
            return name;
    return "none";
}

} // namespace

TEST(NookView, MainAreaFollowsSummaryPickerCardPill) {
    NookHarness h(twoCardBank());
    EXPECT_EQ(mainArea(h), "pill");
    EXPECT_EQ(h.text("statusText"), "idle");
    EXPECT_EQ(colorOf(h.item("statusText")), QColor(Palette::secondary).name(QColor::HexArgb));
    EXPECT_FALSE(h.item("listenButton")); // nothing pretends to listen before listening exists
    EXPECT_FALSE(h.item("shimmer"));

    h.vm.ingest(Speaker::them, "what broke in production last year");
    h.settle();
    EXPECT_EQ(mainArea(h), "card");
    EXPECT_EQ(h.text("cardQuestion"), "Question incident");
    EXPECT_EQ(h.text("cardLabel"), "THEY ASKED");
    EXPECT_FALSE(h.item("cardClock")); // no timer setting, no rehearsal

    h.vm.setShowingPicker(true);
    h.settle();
    EXPECT_EQ(mainArea(h), "picker");

    h.vm.startRehearsal(h.vm.bank().answers[1], false);
    h.vm.endRehearsal();
    h.settle();
    ASSERT_TRUE(h.vm.rehearsalSummary());
    h.vm.setShowingPicker(true);
    h.settle();
    EXPECT_EQ(mainArea(h), "summary"); // the summary wins over the picker

    h.model.finishRehearsal();
    h.vm.setShowingPicker(false);
    h.settle();
    EXPECT_EQ(mainArea(h), "pill");
}

// The rehearsal summary takes the keyboard: Escape is done, Enter goes on to another question,
// and Tab reaches its buttons, Space pressing the one with the focus. The pill's buttons are
// reached with Tab too.
TEST(NookView, TheRehearsalSummaryAndThePillAnswerKeys) {
    NookHarness h(twoCardBank());
    const auto summary = [&h] {
        h.vm.startRehearsal(h.vm.bank().answers[1], false);
        h.vm.endRehearsal();
        h.settle();
        return h.vm.rehearsalSummary().has_value() && mainArea(h) == "summary";
    };
    const auto focusedName = [&h] {
        QQuickItem* focused = h.view->activeFocusItem();
        return focused ? focused->objectName() : QString();
    };

    ASSERT_TRUE(summary());
    QTest::keyClick(h.view.get(), Qt::Key_Escape);
    h.settle();
    EXPECT_FALSE(h.vm.rehearsalSummary());
    EXPECT_FALSE(h.vm.rehearsing());

    ASSERT_TRUE(summary());
    QTest::keyClick(h.view.get(), Qt::Key_Return);
    h.settle();
    EXPECT_TRUE(h.vm.rehearsing()); // another question
    h.vm.endRehearsal();
    h.model.finishRehearsal();

    ASSERT_TRUE(summary());
    QTest::keyClick(h.view.get(), Qt::Key_Tab);
    h.settle();
    EXPECT_EQ(focusedName(), "againButton");
    QTest::keyClick(h.view.get(), Qt::Key_Tab);
    EXPECT_EQ(focusedName(), "nextButton");
    QTest::keyClick(h.view.get(), Qt::Key_Tab);
    EXPECT_EQ(focusedName(), "doneButton");
    QTest::keyClick(h.view.get(), Qt::Key_Space);
    h.settle();
    EXPECT_FALSE(h.vm.rehearsalSummary());
    EXPECT_EQ(mainArea(h), "pill");

    // The pill: Tab goes from one control to the next.
    QStringList reached;
    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(h.view.get(), Qt::Key_Tab);
        reached.append(focusedName());
    }
    EXPECT_EQ(reached.removeDuplicates(), 0) << reached.join(",").toStdString();
    for (const QString& name : reached)
        EXPECT_TRUE(name.endsWith("Button")) << name.toStdString();
}

// Notices span the Nook, as wide as the card (or the pill) above them, and the last keeps off
// the Nook's bottom edge. A card never takes more than 60 % of the screen's height.
TEST(NookView, NoticesSpanTheNookAndACardLeavesTheScreenUsable) {
    NookHarness h(twoCardBank());
    h.vm.setDeviceNotice("Microphone unplugged");
    h.settle();
    QQuickItem* banner = h.item("deviceBanner");
    QQuickItem* content = h.item("content");
    ASSERT_NE(banner, nullptr);
    ASSERT_NE(content, nullptr);
    EXPECT_DOUBLE_EQ(banner->width(), h.item("pill")->width());
    const auto sceneBox = [](QQuickItem* item) {
        return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    };
    EXPECT_GE(sceneBox(content).bottom() - sceneBox(banner).bottom(), 8);

    h.vm.ingest(Speaker::them, "what broke in production last year");
    h.settle();
    ASSERT_EQ(mainArea(h), "card");
    EXPECT_DOUBLE_EQ(banner->width(), h.item("card")->width());

    // A card of thirty points, on this screen.
    Answer tall{"tall", "Walk me through everything", {"walk me through everything"}, {}};
    for (int i = 0; i < 30; ++i)
        tall.beats.append({QString("Point number %1 of a long answer").arg(i + 1), {"point"}});
    NookHarness big(AnswerBank{{tall}, std::nullopt});
    big.vm.ingest(Speaker::them, "walk me through everything");
    big.settle();
    ASSERT_EQ(mainArea(big), "card");
    QQuickItem* card = big.item("card");
    ASSERT_NE(card, nullptr);
    // As tall as it may be: 500, or, with its bar, 60 % of a lower screen.
    const int screenHeight = big.view->screen()->size().height();
    const double bar = big.item("cardArea")->height() - card->height();
    EXPECT_DOUBLE_EQ(card->height(), std::min(500.0, std::floor(screenHeight * 0.6) - bar));
    EXPECT_LE(big.item("content")->height(), std::floor(screenHeight * 0.6));
    // The notices under it count too: the card makes room for them.
    big.vm.setDeviceNotice("Microphone unplugged");
    big.vm.setHeadphoneWarning(true);
    big.settle();
    EXPECT_LE(big.item("content")->height(), std::floor(screenHeight * 0.6));
}

// Switching main areas cross-fades: for a moment both are there, the old one fading out under
// the new one and drawn only inside the new one's box (the window's shape already follows the
// new content), then only the new one is left. Growing and shrinking both.
namespace {

// The clock of every animation, moved by the test alone: a fade is looked at in its middle
// however late a busy machine runs the test.
class ManualAnimationClock : public QAnimationDriver {
public:
    ManualAnimationClock() { install(); }
    ~ManualAnimationClock() override { uninstall(); }
    void step(qint64 ms) {
        m_now += ms;
        advance();
    }
    qint64 elapsed() const override { return m_now; }

private:
    qint64 m_now = 0;
};

} // namespace

TEST(NookView, MainAreasCrossFadeInsideTheNewArea) {
    struct Case {
        const char* name;
        std::function<void(NookHarness&)> change;
        QString from, to;
    };
    const Case cases[] = {
        {"pill to card",
         [](NookHarness& h) { h.vm.ingest(Speaker::them, "what broke in production"); }, "pill",
         "cardArea"},
        {"card to pill", [](NookHarness& h) { h.vm.setNookCollapsed(true); }, "cardArea", "pill"},
        {"pill to picker", [](NookHarness& h) { h.vm.setShowingPicker(true); }, "pill", "picker"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NookHarness h(twoCardBank());
        if (c.from == "cardArea") {
            h.vm.ingest(Speaker::them, "what broke in production");
            h.settle();
        }
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return h.item(c.from) && h.item(c.from)->opacity() == 1.0; }, 3000));

        ManualAnimationClock clock;
        c.change(h);
        h.settle();
        clock.step(30); // the new area comes in within 0.2 s
        h.settle();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QQuickItem* leaving = qobject_cast<QQuickItem*>(findAll(*h.view, "leaving").value(0));
        ASSERT_NE(leaving, nullptr);
        ASSERT_EQ(leaving->childItems().size(), 1);
        QQuickItem* outgoing = leaving->childItems().first();
        QQuickItem* incoming = h.item(c.to);
        ASSERT_NE(incoming, nullptr);
        EXPECT_EQ(outgoing->objectName(), c.from);
        EXPECT_FALSE(outgoing->isEnabled()); // a click meant for the new area never lands on it
        for (QQuickItem* area : {outgoing, incoming}) {
            EXPECT_GT(area->opacity(), 0.0) << area->objectName().toStdString();
            EXPECT_LT(area->opacity(), 1.0) << area->objectName().toStdString();
        }

        // Beyond the content and its shadow the panel stays clear.
        QQuickItem* content = h.item("content");
        const QRect box = content->mapRectToScene(QRectF(0, 0, content->width(), content->height()))
                              .toAlignedRect()
                              .adjusted(-32, -32, 32, 32);
        const QImage picture = h.view->grabWindow();
        const QRgb clear = picture.pixel(0, picture.height() - 1);
        int strays = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                if (!box.contains(x, y) && picture.pixel(x, y) != clear)
                    ++strays;
        EXPECT_EQ(strays, 0) << "pixels drawn outside the content box";

        const QPointer<QQuickItem> gone = outgoing;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                clock.step(16);
                h.settle();
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return gone.isNull();
            },
            10000));
        EXPECT_TRUE(leaving->childItems().isEmpty());
        EXPECT_EQ(h.item(c.to)->opacity(), 1.0);
    }
}

TEST(NookView, CollapsedCardShowsTheUnsaidCountAndATapExpandsIt) {
    NookHarness h(twoCardBank());
    h.vm.ingest(Speaker::them, "what broke in production");
    h.vm.ingest(Speaker::me, "key0 and key1");
    h.settle();
    click(*h.view, h.item("collapseButton"));
    h.settle();
    ASSERT_EQ(mainArea(h), "pill");
    EXPECT_EQ(h.text("flashText"), "2 unsaid");
    EXPECT_EQ(colorOf(h.item("flashText")), QColor(Palette::orange).name(QColor::HexArgb));

    click(*h.view, h.item("statusText")); // anywhere on the bar
    h.settle();
    EXPECT_EQ(mainArea(h), "card");

    h.vm.ingest(Speaker::me, "key2 key3");
    h.vm.setNookCollapsed(true);
    h.settle();
    EXPECT_EQ(h.text("flashText"), "✓ covered");
}

TEST(NookView, CaptureFlashWinsOverTheNoMatchHint) {
    NookHarness h(twoCardBank());
    h.vm.ingest(Speaker::them, "nothing in the bank matches this");
    h.settle();
    EXPECT_EQ(h.text("flashText"), "no match — Ctrl+Shift+Space");
    h.vm.setCaptureFlash(true);
    h.settle();
    EXPECT_EQ(h.text("flashText"), "captured ✓");
    h.vm.setCaptureFlash(false);
    h.settle();
    EXPECT_EQ(h.text("flashText"), "no match — Ctrl+Shift+Space");
}

TEST(NookView, AFlashThatEndsFadesOut) {
    NookHarness h(twoCardBank());
    h.vm.setCaptureFlash(true);
    h.settle();
    h.vm.setCaptureFlash(false);
    h.settle();
    EXPECT_EQ(h.text("flashText"), "<not shown>");
    EXPECT_EQ(h.text("fadingFlash"), "captured ✓");
    ASSERT_EVENTUALLY_FOR((h.settle(), h.text("fadingFlash") == "<not shown>"), 2000);
}

TEST(NookView, ACoveredBeatLingersThenLeaves) {
    NookHarness h(twoCardBank());
    h.vm.ingest(Speaker::them, "what broke in production");
    h.settle();
    EXPECT_EQ(findAll(*h.view, "beatText").size(), 4);
    EXPECT_EQ(h.text("unsaidText"), "4 points still unsaid");

    h.vm.toggleBeat(2);
    h.settle();
    EXPECT_EQ(h.model.beats()->rowCount(), 4); // still there, drawn as done
    EXPECT_TRUE(h.model.beats()->rows()[2].done);
    EXPECT_EQ(h.text("coveredText"), "· 1 covered");
    // Struck through in the secondary colour, line by line.
    const QList<QObject*> strikes = findAll(*h.view, "strikeLine");
    ASSERT_EQ(strikes.size(), 1);
    EXPECT_EQ(colorOf(qobject_cast<QQuickItem*>(strikes[0])),
              QColor(Palette::secondary).name(QColor::HexArgb));
    EXPECT_GT(qobject_cast<QQuickItem*>(strikes[0])->width(), 20);
    h.advance(2.4);
    EXPECT_EQ(h.model.beats()->rowCount(), 4);
    h.advance(0.2);
    EXPECT_EQ(h.model.beats()->rowCount(), 3);
    EXPECT_EQ(h.text("unsaidText"), "3 points still unsaid");

    // Ticked and unticked within the linger: it stays, not done, and does not leave later.
    h.vm.toggleBeat(0);
    h.advance(0.5);
    h.vm.toggleBeat(0);
    h.advance(3.0);
    ASSERT_EQ(h.model.beats()->rowCount(), 3);
    EXPECT_FALSE(h.model.beats()->rows()[0].done);

    // The last unsaid beats: the footer says land it until the linger ends, then the closing
    // message replaces the list.
    h.vm.toggleBeat(0);
    h.vm.toggleBeat(1);
    h.vm.toggleBeat(3);
    h.settle();
    EXPECT_EQ(h.text("unsaidText"), "All points covered — land it.");
    EXPECT_FALSE(h.item("closingMessage"));
    h.advance(2.6);
    EXPECT_FALSE(h.item("beatList"));
    EXPECT_EQ(h.text("closingMessage"), "All points covered — land it and stop talking.");
}

TEST(NookView, ACardShownAgainHidesBeatsAlreadyCovered) {
    NookHarness h(twoCardBank());
    h.vm.ingest(Speaker::them, "what broke in production");
    h.vm.setNookCollapsed(true);
    h.vm.ingest(Speaker::me, "key1");
    h.vm.setNookCollapsed(false);
    h.settle();
    EXPECT_EQ(h.model.beats()->rowCount(), 3);
    EXPECT_EQ(h.text("unsaidText"), "3 points still unsaid");
}

TEST(NookView, FooterUsesTheSingularForOnePoint) {
    NookHarness h(twoCardBank());
    h.vm.ingest(Speaker::them, "tell me about yourself");
    h.settle();
    EXPECT_EQ(h.text("unsaidText"), "1 point still unsaid");
    EXPECT_FALSE(h.item("coveredText"));
}

TEST(NookView, ClockTurnsOrangePastTwoAndAHalfMinutes) {
    NookHarness h(twoCardBank(), QJsonObject{{"showAnswerTimer", true}});
    h.vm.ingest(Speaker::them, "what broke in production");
    h.settle();
    EXPECT_EQ(h.text("cardClock"), "0:00");
    h.advance(150);
    EXPECT_EQ(h.text("cardClock"), "2:30");
    EXPECT_EQ(colorOf(h.item("cardClock")), QColor(Palette::tertiary).name(QColor::HexArgb));
    h.advance(1);
    EXPECT_EQ(h.text("cardClock"), "2:31");
    EXPECT_EQ(colorOf(h.item("cardClock")), QColor(Palette::orange).name(QColor::HexArgb));
}

TEST(NookView, PickerMarksTheActiveCardAndActs) {
    NookHarness h(twoCardBank());
    h.vm.setShowingPicker(true);
    h.settle();
    EXPECT_EQ(h.text("pickerTitle"), "Pick an answer");
    EXPECT_TRUE(h.text("bankLine").startsWith("2 answers · "));
    const auto checks = [&] {
        QList<bool> out;
        for (QObject* check : findAll(*h.view, "pickCheck"))
            out << shown(check);
        return out;
    };
    EXPECT_EQ(checks(), (QList<bool>{false, false}));

    QList<QObject*> rows = findAll(*h.view, "pickerRow");
    ASSERT_EQ(rows.size(), 2);
    click(*h.view, qobject_cast<QQuickItem*>(rows[1])); // picks "intro"
    h.settle();
    EXPECT_FALSE(h.vm.showingPicker());
    ASSERT_TRUE(h.vm.activeAnswer());
    EXPECT_EQ(h.vm.activeAnswer()->id, "intro");

    h.vm.setShowingPicker(true);
    h.settle();
    EXPECT_EQ(checks(), (QList<bool>{false, true}));

    h.model.rehearse(0);
    h.settle();
    EXPECT_FALSE(h.vm.showingPicker());
    EXPECT_TRUE(h.vm.rehearsing());
    EXPECT_EQ(h.text("cardLabel"), "REHEARSING — ANSWER OUT LOUD");
    EXPECT_TRUE(h.item("endRehearsalButton"));
    EXPECT_TRUE(h.item("cardClock")); // rehearsals always show the clock
}

// An unmatched question with a likely answer: the hint names it, the picker opens on it, first
// and highlighted, and Enter brings it up as a pick by hand.
TEST(NookView, TheGuessIsNamedByTheHintAndEnterInThePickerSurfacesIt) {
    AnswerBank bank = twoCardBank();
    bank.answers.append(Answer{"salary",
                               "What are your compensation expectations?",
                               {"salary expectations"},
                               {{"A range", {"range"}}}});
    NookHarness h(bank);
    h.vm.ingest(Speaker::them, "What compensation expectations do you have for this role?");
    h.settle();
    EXPECT_EQ(h.text("flashText"),
              "Did they ask: What are your compensation expectations? Ctrl+Shift+Space");
    EXPECT_FALSE(h.vm.activeAnswer());

    h.model.togglePicker();
    h.settle();
    const auto firstRow = [&] {
        return h.model.pickerAnswers().first().toMap().value("question").toString();
    };
    EXPECT_EQ(firstRow(), "What are your compensation expectations?");
    QList<int> selected;
    for (QObject* row : findAll(*h.view, "pickerRow"))
        if (shown(row) && row->property("selected").toBool())
            selected << row->property("answerIndex").toInt();
    EXPECT_EQ(selected, QList<int>{2}); // the guess, in the bank's third place
    int tagged = 0;                     // the guessed row says it is a guess
    for (QObject* tag : findAll(*h.view, "pickerGuessTag"))
        tagged += shown(tag) ? 1 : 0;
    EXPECT_EQ(tagged, 1);

    // The hint runs out while the picker is open: the rows stay where they are.
    h.advance(9);
    EXPECT_EQ(firstRow(), "What are your compensation expectations?");

    h.view->requestActivate();
    QTest::keyClick(h.view.get(), Qt::Key_Return);
    h.settle();
    EXPECT_FALSE(h.vm.showingPicker());
    ASSERT_TRUE(h.vm.activeAnswer());
    EXPECT_EQ(h.vm.activeAnswer()->id, "salary");
    h.log.flush();
    EXPECT_TRUE(test::readFile(h.log.fileURL()).contains(R"("answer":"salary","kind":"card")"));
    EXPECT_TRUE(test::readFile(h.log.fileURL()).contains(R"("via":"manual")"));

    // Without a guess the picker lists the bank in its order.
    h.vm.setShowingPicker(true);
    h.settle();
    EXPECT_EQ(firstRow(), "Question incident");
}

TEST(NookView, InterviewMenuListsTheDefaultBankFirst) {
    NookHarness h(twoCardBank());
    const QVariantList items = h.model.interviewItems();
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0].toMap()["label"], "Default bank");
    EXPECT_TRUE(items[0].toMap()["checked"].toBool());
    h.model.chooseInterview("");
    EXPECT_EQ(h.vm.activeInterviewID(), "");
}

TEST(NookView, RehearsalSummaryShowsDroppedBeatsAndActs) {
    NookHarness h(twoCardBank());
    h.vm.startRehearsal(h.vm.bank().answers[0], false);
    h.vm.ingest(Speaker::me, "key0 and key2");
    h.advance(67.8);
    h.vm.endRehearsal();
    h.settle();
    EXPECT_EQ(h.text("summaryHeader"), "REHEARSAL — 2/4 COVERED · 1:07");
    EXPECT_EQ(h.model.droppedBeats(), (QStringList{"Beat 1 of incident", "Beat 3 of incident"}));
    EXPECT_FALSE(h.item("everyPointCovered"));

    click(*h.view, h.item("againButton"));
    h.settle();
    EXPECT_TRUE(h.vm.rehearsing());
    EXPECT_EQ(h.vm.activeAnswer()->id, "incident");

    h.vm.ingest(Speaker::me, "key0 key1 key2 key3");
    h.vm.endRehearsal();
    h.settle();
    EXPECT_TRUE(h.item("everyPointCovered"));
    click(*h.view, h.item("doneButton"));
    h.settle();
    EXPECT_FALSE(h.vm.rehearsalSummary());
    EXPECT_EQ(mainArea(h), "pill");
}

// A muted or dead microphone: the rehearsal heard none of the user (the interviewer's side
// counts for nothing), so it drops nothing and says what to check instead of a score.
TEST(NookView, RehearsalThatHeardNothingIsNotScored) {
    NookHarness h(twoCardBank());
    h.vm.startRehearsal(h.vm.bank().answers[0], false);
    h.vm.ingest(Speaker::them, "key0 key1");
    h.advance(12.4);
    h.vm.endRehearsal();
    h.settle();
    EXPECT_EQ(h.text("summaryHeader"), "REHEARSAL — NOTHING HEARD · 0:12");
    EXPECT_EQ(h.model.droppedBeats(), QStringList());
    EXPECT_TRUE(h.item("nothingHeard"));
    EXPECT_FALSE(h.item("everyPointCovered"));
    EXPECT_FALSE(h.item("droppedList"));

    // Again, heard this time: scored as usual.
    click(*h.view, h.item("againButton"));
    h.settle();
    h.vm.ingest(Speaker::me, "key0");
    h.vm.endRehearsal();
    h.settle();
    EXPECT_EQ(h.text("summaryHeader").left(25), "REHEARSAL — 1/4 COVERED ·");
    EXPECT_FALSE(h.item("nothingHeard"));
    EXPECT_EQ(h.model.droppedBeats().size(), 3);
}

TEST(NookView, NoticesShowInOrderAndDismiss) {
    NookHarness h(twoCardBank());
    EXPECT_FALSE(h.item("headphoneBanner"));
    h.vm.setHeadphoneWarning(true);
    h.vm.setDeviceNotice("Microphone unplugged");
    h.vm.setRecordingNotice("This session is not being recorded: No space left on device");
    h.vm.setSpeedNotice("Transcription is falling behind — choose tiny.en in Settings › General › "
                        "Speech model.");
    h.settle();
    ASSERT_TRUE(h.item("headphoneBanner"));
    ASSERT_TRUE(h.item("deviceBanner"));
    ASSERT_TRUE(h.item("recordingBanner"));
    ASSERT_TRUE(h.item("speedBanner"));
    EXPECT_FALSE(h.item("systemAudioBanner"));
    EXPECT_LT(h.item("headphoneBanner")->y(), h.item("deviceBanner")->y());
    EXPECT_LT(h.item("deviceBanner")->y(), h.item("recordingBanner")->y());
    EXPECT_LT(h.item("recordingBanner")->y(), h.item("speedBanner")->y());

    QQuickItem* dismiss = nullptr;
    for (QObject* d : findAll(*h.view, "dismiss"))
        if (shown(d) && d->parent() &&
            h.item("deviceBanner")->isAncestorOf(qobject_cast<QQuickItem*>(d)))
            dismiss = qobject_cast<QQuickItem*>(d);
    click(*h.view, dismiss);
    h.settle();
    EXPECT_EQ(h.vm.deviceNotice(), "");
    EXPECT_TRUE(h.vm.headphoneWarning());
}

// A rehearsal listens to the microphone alone: no banner asks for a call.
TEST(NookView, TheRehearsalsBannerSpeaksOfTheRehearsal) {
    NookHarness h(twoCardBank());
    ASSERT_TRUE(h.listen());
    ASSERT_FALSE(h.vm.systemAudioNotice().isEmpty()); // no call application runs
    h.vm.startRehearsal(h.vm.bank().answers[0], false);
    h.settle();
    const QString banner = h.text("systemAudioBanner");
    EXPECT_TRUE(banner.startsWith("Rehearsing")) << banner.toStdString();
    EXPECT_FALSE(banner.contains("call app detected")) << banner.toStdString();
    h.vm.endRehearsal();
    h.vm.stopListening();
}

TEST(NookView, TranscriptShowsMarksAndFollowsNewLines) {
    NookHarness h(twoCardBank());
    click(*h.view, h.item("transcriptButton"));
    h.settle();
    ASSERT_TRUE(h.vm.showingTranscript());
    EXPECT_EQ(h.text("transcriptPlaceholder"),
              "Transcript — what you and the interviewer say appears here as it is heard.");

    h.vm.ingest(Speaker::them, "hello there");
    h.vm.ingest(Speaker::me, "hi");
    h.settle();
    EXPECT_FALSE(h.item("transcriptPlaceholder"));
    QStringList marks;
    for (QObject* mark : findAll(*h.view, "mark"))
        marks << mark->property("text").toString() + "/" +
                     mark->property("color").value<QColor>().name();
    EXPECT_EQ(marks, (QStringList{"them/" + QColor(Palette::blue).name(),
                                  "you/" + QColor(Palette::orange).name()}));

    for (int i = 0; i < 40; ++i)
        h.vm.ingest(Speaker::me, QStringLiteral("line %1").arg(i));
    // The newest line scrolls (animated) to the bottom of the area.
    auto* transcript = h.item("transcript");
    EXPECT_DOUBLE_EQ(transcript->height(), 240);
    const auto newestLineShown = [&] {
        h.settle();
        for (QObject* line : findAll(*h.view, "lineText")) {
            auto* item = qobject_cast<QQuickItem*>(line);
            if (item->property("text").toString() != "line 39")
                continue;
            const QRectF box = item->mapRectToItem(transcript, item->boundingRect());
            return box.top() >= 0 && box.bottom() <= transcript->height();
        }
        return false;
    };
    ASSERT_EVENTUALLY_FOR(newestLineShown(), 2000);
}

TEST(NookView, ReportsTheContentSizeAndQuitsAtOnceWhenIdle) {
    NookHarness h(twoCardBank());
    QSignalSpy sizes(&h.model, &nook::NookModel::contentSizeChanged);
    h.vm.ingest(Speaker::them, "what broke in production");
    h.settle();
    ASSERT_FALSE(sizes.isEmpty());
    EXPECT_EQ(sizes.last()[0].toSizeF().width(), 760);
    // As tall as the card's four beats and its bar, no more.
    QQuickItem* card = h.item("card");
    ASSERT_NE(card, nullptr);
    EXPECT_LT(card->height(), 500);
    EXPECT_GT(sizes.last()[0].toSizeF().height(), card->height());

    click(*h.view, h.item("quitButton"));
    EXPECT_EQ(h.quits, 1);
    EXPECT_FALSE(h.model.quitArmed());
}

TEST(NookView, QuitWhileListeningArmsAndASecondPressWithinThreeSecondsQuits) {
    NookHarness h(twoCardBank());
    ASSERT_TRUE(h.listen());
    h.settle();
    click(*h.view, h.item("quitButton"));
    EXPECT_EQ(h.quits, 0);
    EXPECT_TRUE(h.model.quitArmed());
    h.advance(3.0); // the window runs out: disarmed, and the next press arms again
    EXPECT_FALSE(h.model.quitArmed());
    click(*h.view, h.item("quitButton"));
    EXPECT_EQ(h.quits, 0);
    h.advance(2.9);
    click(*h.view, h.item("quitButton"));
    EXPECT_EQ(h.quits, 1);
    h.vm.stopListening();
}

TEST(NookView, WaveformKeepsTheLastFiveLevels) {
    NookHarness h(twoCardBank());
    EXPECT_EQ(h.model.waveform(), (QVariantList{3.0, 3.0, 3.0, 3.0, 3.0}));
}

// The Nook's springs: how long each plays and the motion its easing traces, against the
// damped spring's own step response.
TEST(NookView, SpringAnimationsMoveLikeTheirSprings) {
    struct Case {
        double response, damping;
        int settleMs;
        bool overshoots; // by more than 3 %
    };
    for (const Case& c : {Case{0.32, 0.86, 408, false}, Case{0.2, 0.7, 298, true}}) {
        SCOPED_TRACE(c.response);
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData(QStringLiteral("import QtQuick\nSpringNumberAnimation { response: %1; "
                                         "dampingFraction: %2 }")
                              .arg(c.response)
                              .arg(c.damping)
                              .toUtf8(),
                          QUrl(QStringLiteral("qrc:/quillet/nook/Probe.qml")));
        std::unique_ptr<QObject> animation(component.create());
        ASSERT_NE(animation, nullptr) << component.errorString().toStdString();
        EXPECT_EQ(animation->property("duration").toInt(), c.settleMs);

        const auto easing = animation->property("easing").value<QEasingCurve>();
        const double w = 2 * M_PI / c.response, decay = c.damping * w;
        const double wd = w * std::sqrt(1 - c.damping * c.damping);
        double peak = 0;
        for (int i = 0; i <= 100; ++i) {
            const double u = i / 100.0, t = u * c.settleMs / 1000.0;
            const double spring =
                1 - std::exp(-decay * t) * (std::cos(wd * t) + decay / wd * std::sin(wd * t));
            EXPECT_NEAR(easing.valueForProgress(u), spring, 0.01) << "at " << u;
            peak = std::max(peak, easing.valueForProgress(u));
        }
        EXPECT_DOUBLE_EQ(easing.valueForProgress(1.0), 1.0);
        EXPECT_EQ(peak > 1.03, c.overshoots);
    }
}

// The beat list for cards of 1 to 12 beats of one to three lines each: every row keeps its
// whole text, and whenever the rows don't all fit a scroll bar stays in view beside them and
// the cut edge fades; scrolled to the end, the last row is whole and the fade moves to the top.
TEST(NookView, ABeatListThatOverflowsSaysSoAndScrollsToEveryPoint) {
    const QStringList texts = {
        QStringLiteral("Rolled back first"),
        QStringLiteral("Root cause: a migration assumed that a column could never be null"),
        QStringLiteral("Afterwards a blameless postmortem, an updated on-call runbook and a check "
                       "in CI so that it never ships again"),
    };
    // The offscreen screen is 800 high, so a card and its bar take at most 480 (60 %): the list
    // has room for about four rows of one line, three of two, two of three.
    const struct {
        int count;
        int lines;
        bool overflows;
    } cases[] = {{1, 1, false}, {4, 1, false}, {5, 1, true},  {3, 1, false}, {7, 1, true},
                 {12, 1, true}, {1, 2, false}, {3, 2, false}, {5, 2, true},  {12, 2, true},
                 {1, 3, false}, {2, 3, false}, {3, 3, true},  {7, 3, true},  {12, 3, true}};
    for (const auto& [count, lines, overflows] : cases) {
        {
            SCOPED_TRACE(
                QStringLiteral("%1 beats of %2 line(s)").arg(count).arg(lines).toStdString());
            Answer card = cardWithBeats("card", count, "broke in production");
            for (Beat& beat : card.beats)
                beat.text = texts[lines - 1];
            NookHarness h(AnswerBank{{card}, std::nullopt});
            h.vm.ingest(Speaker::them, "what broke in production");
            h.settle();
            QTest::qWait(
                600); // the card fades in and rows settle into their height on the real clock
            QQuickItem* list = h.item("beatList");
            ASSERT_NE(list, nullptr);
            ASSERT_EQ(h.model.beats()->rowCount(), count);
            for (QObject* row : findAll(*h.view, "beatText")) {
                auto* text = qobject_cast<QQuickItem*>(row);
                EXPECT_EQ(text->property("lineCount").toInt(), lines);
                EXPECT_FALSE(text->property("truncated").toBool());
            }
            const bool overflowing = list->property("contentHeight").toDouble() > list->height();
            EXPECT_EQ(overflowing, overflows);
            EXPECT_EQ(h.item("beatScrollBar") != nullptr, overflowing);
            EXPECT_EQ(h.item("beatFadeBottom") != nullptr, overflowing);
            EXPECT_EQ(h.item("beatFadeTop"), nullptr);
            const QRectF listBox =
                list->mapRectToScene(QRectF(0, 0, list->width(), list->height()));
            const QRectF footer = h.item("unsaidText")->mapRectToScene(QRectF(0, 0, 1, 1));
            EXPECT_GE(footer.top(), listBox.bottom());
            if (!overflowing)
                continue;
            // The rows stand clear of the scroll bar.
            QQuickItem* bar = h.item("beatScrollBar");
            for (QObject* row : findAll(*h.view, "beatRow")) {
                auto* item = qobject_cast<QQuickItem*>(row);
                EXPECT_LE(item->mapRectToScene(QRectF(0, 0, item->width(), 1)).right(),
                          bar->mapRectToScene(QRectF(0, 0, 1, 1)).left());
            }
            QMetaObject::invokeMethod(list, "positionViewAtEnd");
            QTest::qWait(500);
            QMetaObject::invokeMethod(list, "positionViewAtEnd");
            h.settle();
            QRectF lastBox;
            for (QObject* row : findAll(*h.view, "beatRow")) {
                auto* item = qobject_cast<QQuickItem*>(row);
                const QRectF box =
                    item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
                if (box.top() > lastBox.top())
                    lastBox = box;
            }
            EXPECT_LE(lastBox.bottom(), listBox.bottom() + 0.5);
            EXPECT_GE(lastBox.top(), listBox.top());
            EXPECT_EQ(h.item("beatFadeBottom"), nullptr);
            EXPECT_NE(h.item("beatFadeTop"), nullptr);
        }
    }
}

// The pill keeps its width and its controls their place whatever the status says, so that a
// click aimed at a button lands on it; a long status is cut short with the whole text on
// hover. A rehearsal that cannot listen says so on the card.
TEST(NookView, ControlsStayPutAndAFailureShowsItsTitleWithTheMessageOnHover) {
    NookHarness h(twoCardBank());
    // Measured within the pill, which may still be scaling in.
    const auto controlsAt = [&] {
        QQuickItem* controls = h.item("controls");
        return controls ? controls->mapToItem(h.item("pill"), QPointF(0, 0)).x() : -1.0;
    };
    const double idleAt = controlsAt();
    const qreal idleWidth = h.item("pill")->width();
    EXPECT_FALSE(h.item("statusText")->property("truncated").toBool());

    h.recognizer->failDownload(
        QStringLiteral("not a usable whisper.cpp model: the file does not start like one"));
    h.vm.startListening();
    ASSERT_EVENTUALLY(h.vm.status().kind == Status::Kind::failed);
    h.settle();
    const QString failure = h.model.statusText();
    ASSERT_GT(failure.size(), 30) << failure.toStdString();
    // A short title, whole, in red; the message waits for the pointer in the tooltip.
    EXPECT_EQ(h.text("statusText"), "Speech model failed");
    EXPECT_FALSE(h.item("statusText")->property("truncated").toBool());
    EXPECT_EQ(colorOf(h.item("statusText")), QColor(Palette::red).name(QColor::HexArgb));
    EXPECT_DOUBLE_EQ(controlsAt(), idleAt);
    EXPECT_EQ(h.item("pill")->width(), idleWidth);
    QList<QObject*> tips = findAll(*h.view, "statusToolTip");
    ASSERT_EQ(tips.size(), 1);
    EXPECT_EQ(tips[0]->property("text").toString(), failure.left(1).toUpper() + failure.mid(1))
        << "the message as a sentence";

    // Beside the no-match hint the pill widens rather than cutting the title short.
    h.vm.ingest(Speaker::them, "So how would you design a rate limiter for a public API?");
    h.settle();
    ASSERT_TRUE(h.vm.noMatchHint());
    EXPECT_EQ(h.text("flashText"), "no match — Ctrl+Shift+Space");
    EXPECT_FALSE(h.item("statusText")->property("truncated").toBool());
    EXPECT_GE(h.item("pill")->width(), idleWidth);
    h.vm.setCaptureFlash(true);
    h.settle();
    EXPECT_EQ(h.text("flashText"), "captured ✓");

    h.vm.startRehearsal(h.vm.bank().answers[0], true);
    ASSERT_EVENTUALLY(h.vm.status().kind == Status::Kind::failed);
    h.settle();
    EXPECT_EQ(h.text("cardLabel"), "REHEARSING — NOT LISTENING");
    EXPECT_EQ(colorOf(h.item("cardLabel")), QColor(Palette::red).name(QColor::HexArgb));
    EXPECT_EQ(h.text("rehearsalFailure"), h.model.statusText());
}

// A long interview title is cut short, never the close button or the bank line; a bank taller
// than the panel scrolls its rows under a header that stays put.
TEST(NookView, PickerKeepsItsHeaderAndScrollsALongBank) {
    NookHarness h(twoCardBank());
    // An interview bank of 60 answers with a long title.
    const QString title = QStringLiteral(
        "Acme Corporation — Senior Backend Engineer, Payments Platform, final round with the "
        "hiring manager");
    QByteArray answers;
    for (int i = 0; i < 60; ++i)
        answers += (i ? "," : "") + QByteArray(R"({"id":"a)") + QByteArray::number(i) +
                   R"(","question":"Question number )" + QByteArray::number(i) +
                   R"(","cues":["c"],"beats":[{"text":"b","keys":["k"]}]})";
    test::writeFile(h.home.file("banks/acme.json"),
                    R"({"title":")" + title.toUtf8() + R"(","answers":[)" + answers + "]}");
    h.vm.refreshInterviews();
    h.vm.setActiveInterviewID("acme");
    ASSERT_EQ(h.model.pickerTitle(), title);
    ASSERT_EQ(h.model.pickerAnswers().size(), 60);
    h.vm.setShowingPicker(true);
    h.settle();
    QTest::qWait(500); // the picker scales in on the real clock

    QQuickItem* picker = h.item("picker");
    ASSERT_NE(picker, nullptr);
    const QRectF pickerBox =
        picker->mapRectToScene(QRectF(0, 0, picker->width(), picker->height()));
    const auto box = [&](const char* name) {
        QQuickItem* item = h.item(name);
        return item ? item->mapRectToScene(QRectF(0, 0, item->width(), item->height())) : QRectF();
    };
    EXPECT_TRUE(h.item("pickerTitle")->property("truncated").toBool());
    EXPECT_TRUE(pickerBox.contains(box("closePicker")));
    EXPECT_LE(box("pickerTitle").right(), box("closePicker").left());
    EXPECT_TRUE(pickerBox.contains(box("bankLine")));

    QQuickItem* rows = h.item("pickerRows");
    ASSERT_NE(rows, nullptr);
    EXPECT_LE(h.item("content")->height(), 900);
    EXPECT_NE(h.item("pickerScrollBar"), nullptr);
    const QRectF headerBefore = box("closePicker");
    QMetaObject::invokeMethod(rows, "positionViewAtEnd");
    h.settle(); // rows made on the way lay out their text, then the end is where it belongs
    QMetaObject::invokeMethod(rows, "positionViewAtEnd");
    h.settle();
    EXPECT_EQ(box("closePicker"), headerBefore);
    const QRectF listBox = box("pickerRows");
    double lastBottom = 0;
    int lastShown = 0;
    for (QObject* row : findAll(*h.view, "pickerRow")) {
        auto* item = qobject_cast<QQuickItem*>(row);
        const QRectF rowBox = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        if (rowBox.bottom() > lastBottom && shown(row)) {
            lastBottom = rowBox.bottom();
            lastShown = item->property("answerIndex").toInt();
        }
    }
    EXPECT_LE(lastBottom, listBox.bottom() + 0.5);
    EXPECT_EQ(lastShown, 59);
}

// ---- The picker from the keyboard, its menu, the card bar and the beat list in motion ----

namespace {

AnswerBank fortyAnswers() {
    AnswerBank bank;
    for (int i = 0; i < 40; ++i) {
        Answer a =
            cardWithBeats(QStringLiteral("a%1").arg(i), 1 + i % 3, QStringLiteral("cue %1").arg(i));
        a.question = QStringLiteral("A fairly long question number %1 that would wrap onto a "
                                    "second line in a narrow picker row")
                         .arg(i);
        bank.answers.append(a);
    }
    bank.answers[7].id = "incident";
    bank.answers[7].question = "Tell me about a time something broke in production.";
    bank.answers[7].cues = {"outage"};
    bank.answers[12].cues = {"production incident"};
    return bank;
}

QList<int> shownPickerRows(NookHarness& h) {
    QList<std::pair<double, int>> rows;
    for (QObject* row : findAll(*h.view, "pickerRow"))
        if (shown(row)) {
            auto* item = qobject_cast<QQuickItem*>(row);
            rows.append(
                {item->mapToScene(QPointF(0, 0)).y(), item->property("answerIndex").toInt()});
        }
    std::sort(rows.begin(), rows.end());
    QList<int> indices;
    for (const auto& row : rows)
        indices.append(row.second);
    return indices;
}

void type(NookHarness& h, const QString& text) {
    for (QChar c : text)
        QTest::keyClick(h.view.get(), c.toLatin1());
    h.settle();
}

} // namespace

TEST(NookPicker, TypingFiltersAndTheKeysChooseShowAndClose) {
    NookHarness h(fortyAnswers());
    h.vm.setShowingPicker(true);
    h.settle();
    QTest::qWait(400);
    h.settle();

    // One line a row: forty answers show at least fifteen rows at once.
    QQuickItem* rows = h.item("pickerRows");
    ASSERT_NE(rows, nullptr);
    int inSight = 0;
    const QRectF listBox = rows->mapRectToScene(QRectF(0, 0, rows->width(), rows->height()));
    for (QObject* row : findAll(*h.view, "pickerRow")) {
        auto* item = qobject_cast<QQuickItem*>(row);
        const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        inSight += shown(row) && listBox.contains(box) ? 1 : 0;
    }
    EXPECT_GE(inSight, 15);
    EXPECT_LE(h.item("content")->height(), 900);

    // By question, by id and by cue, in bank order; words in any order.
    struct Case {
        const char* typed;
        QList<int> rows;
    };
    for (const Case& c : {Case{"broke", {7}}, Case{"incident", {7, 12}}, Case{"outage", {7}},
                          Case{"PRODUCTION broke", {7}}, Case{"no such thing", {}}}) {
        SCOPED_TRACE(c.typed);
        h.model.setPickerFilter({});
        h.settle();
        type(h, c.typed);
        EXPECT_EQ(h.model.pickerFilter(), c.typed);
        EXPECT_EQ(shownPickerRows(h), c.rows);
    }
    EXPECT_TRUE(h.item("pickerNoMatch"));

    // Arrows move the selection, which shows its whole question; Enter shows that answer.
    QTest::keyClick(h.view.get(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(h.view.get(), Qt::Key_Backspace);
    type(h, "incident");
    ASSERT_EQ(shownPickerRows(h), (QList<int>{7, 12}));
    QTest::keyClick(h.view.get(), Qt::Key_Down);
    QTest::keyClick(h.view.get(), Qt::Key_Down); // stays on the last
    h.settle();
    QQuickItem* selected = nullptr;
    for (QObject* row : findAll(*h.view, "pickerRow"))
        if (shown(row) && row->property("selected").toBool())
            selected = qobject_cast<QQuickItem*>(row);
    ASSERT_NE(selected, nullptr);
    EXPECT_EQ(selected->property("answerIndex").toInt(), 12);
    QQuickItem* question = selected->findChild<QQuickItem*>("pickerQuestion");
    ASSERT_NE(question, nullptr);
    EXPECT_FALSE(question->property("truncated").toBool());
    EXPECT_GT(question->property("lineCount").toInt(), 1);
    QTest::keyClick(h.view.get(), Qt::Key_Up);
    QTest::keyClick(h.view.get(), Qt::Key_Return);
    h.settle();
    EXPECT_FALSE(h.vm.showingPicker());
    ASSERT_TRUE(h.vm.activeAnswer());
    EXPECT_EQ(h.vm.activeAnswer()->id, "incident");

    // Opened again: every answer, and Escape closes without choosing.
    h.vm.setShowingPicker(true);
    h.settle();
    QTest::qWait(300);
    EXPECT_EQ(h.model.pickerFilter(), "");
    EXPECT_EQ(h.model.pickerAnswers().size(), 40);
    QTest::keyClick(h.view.get(), Qt::Key_Escape);
    h.settle();
    EXPECT_FALSE(h.vm.showingPicker());
    EXPECT_EQ(h.vm.activeAnswer()->id, "incident");
}

TEST(NookPicker, TheInterviewMenuClosesOnAChoiceAndShowsWholeOverAOneAnswerBank) {
    NookHarness h(AnswerBank{{cardWithBeats("intro", 1, "about yourself")}, std::nullopt});
    for (const char* slug : {"acme", "globex", "initech"})
        test::writeFile(
            h.home.file(QStringLiteral("banks/%1.json").arg(slug)),
            QByteArray(R"({"title":"Interview at )") + slug +
                R"(","answers":[{"id":"x","question":"Why us?","cues":["why us"],"beats":[{"text":"b","keys":["k"]}]}]})");
    h.vm.refreshInterviews();
    h.vm.setShowingPicker(true);
    h.settle();
    QTest::qWait(400);
    QQuickItem* picker = h.item("picker");
    ASSERT_NE(picker, nullptr);
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        click(*h.view, h.item("interviewMenuButton"));
        h.settle();
        QTest::qWait(300);
        h.settle();
        QList<QObject*> menus = findAll(*h.view, "interviewMenu");
        ASSERT_EQ(menus.size(), 1);
        QObject* menu = menus[0];
        ASSERT_TRUE(menu->property("opened").toBool());
        // Whole, not squeezed over the one answer row: the picker grew to hold it.
        EXPECT_DOUBLE_EQ(menu->property("height").toDouble(),
                         menu->property("implicitHeight").toDouble());
        EXPECT_GE(h.item("content")->height(), menu->property("implicitHeight").toDouble());
        QQuickItem* choice = nullptr;
        const QString wanted = attempt == 0 ? "Interview at globex" : "Default bank";
        for (QObject* item : findAll(*h.view, "interviewMenuItem"))
            if (item->property("text").toString().startsWith(wanted))
                choice = qobject_cast<QQuickItem*>(item);
        ASSERT_NE(choice, nullptr);
        click(*h.view, choice);
        h.settle();
        QTest::qWait(300);
        h.settle();
        EXPECT_FALSE(menu->property("visible").toBool());
        EXPECT_EQ(h.vm.activeInterviewID(), attempt == 0 ? "globex" : "");
        EXPECT_TRUE(h.vm.showingPicker());
    }
}

namespace {

// Where `item` stands in the scene once it has stopped moving: the card comes in on the real
// clock, which a busy machine runs late, so the place is read again until it holds.
QPointF settledPlace(QQuickItem* item) {
    QPointF last = item->mapToScene(QPointF(0, 0));
    for (int still = 0, polls = 0; still < 3 && polls < 400; ++polls) {
        QTest::qWait(50);
        const QPointF now = item->mapToScene(QPointF(0, 0));
        still = now == last ? still + 1 : 0;
        last = now;
    }
    return last;
}

} // namespace

TEST(NookCard, TheBarSaysWhatIsGoingOnWithoutMovingItsControls) {
    NookHarness h(twoCardBank());
    h.vm.ingest(Speaker::them, "what broke in production");
    h.settle();
    QQuickItem* quit = h.item("quitButton");
    ASSERT_NE(quit, nullptr);
    const QPointF quitAt = settledPlace(quit);
    EXPECT_EQ(h.text("cardStatus"), "not listening");

    h.vm.setCaptureFlash(true);
    h.settle();
    EXPECT_EQ(h.text("cardStatus"), "Question captured");
    EXPECT_EQ(colorOf(h.item("cardStatus")), QColor(Palette::green).name(QColor::HexArgb));
    h.vm.setCaptureFlash(false);

    h.recognizer->failDownload(QStringLiteral("the model download failed: Host not found"));
    h.vm.startListening();
    ASSERT_EVENTUALLY(h.vm.status().kind == Status::Kind::failed);
    h.vm.ingest(Speaker::them, "what broke in production");
    h.settle();
    ASSERT_TRUE(h.item("cardStatus"));
    EXPECT_EQ(h.text("cardStatus"), "Model download failed");
    EXPECT_EQ(colorOf(h.item("cardStatus")), QColor(Palette::red).name(QColor::HexArgb));
    QList<QObject*> tips = findAll(*h.view, "cardStatusToolTip");
    ASSERT_EQ(tips.size(), 1);
    EXPECT_EQ(tips[0]->property("text").toString(), "The model download failed: Host not found");
    const QPointF quitNow = settledPlace(h.item("quitButton"));
    EXPECT_NEAR(quitNow.x(), quitAt.x(), 0.5);
    EXPECT_NEAR(quitNow.y(), quitAt.y(), 0.5);

    // Every control is at least 24 × 24, and quit stands apart from settings.
    for (const char* name : {"pickerButton", "transcriptButton", "quitButton", "collapseButton"}) {
        SCOPED_TRACE(name);
        QQuickItem* button = h.item(name);
        ASSERT_NE(button, nullptr);
        EXPECT_GE(button->width(), 24);
        EXPECT_GE(button->height(), 24);
    }
    EXPECT_GE(h.item("quitButton")->x() - (h.item("transcriptButton")->x() + 24), 30);
}

// A beat that leaves: the rows under it glide up into its place and never overshoot it, and
// the card shrinks with them, leaving no empty band.
TEST(NookCard, RowsNeverRiseAboveTheirPlaceWhileABeatLeaves) {
    NookHarness h(twoCardBank());
    h.vm.ingest(Speaker::them, "what broke in production");
    h.settle();
    QTest::qWait(400);
    const double cardBefore = h.item("card")->height();
    EXPECT_LT(cardBefore, 500); // four short beats do not need the whole height

    // Each beat's text, by its index, where it is on screen.
    const auto rowTops = [&] {
        QMap<int, double> byText;
        for (QObject* text : findAll(*h.view, "beatText")) {
            auto* item = qobject_cast<QQuickItem*>(text);
            const QString label = item->property("text").toString();
            byText.insert(label.section(' ', 1, 1).toInt(), item->mapToScene(QPointF(0, 0)).y());
        }
        return byText;
    };

    h.vm.toggleBeat(1);
    h.advance(nook::NookModel::kExitLingerSeconds + 0.01);
    QList<QMap<int, double>> frames;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 700) {
        h.view->grabWindow();
        frames.append(rowTops());
        QTest::qWait(12);
    }
    QTest::qWait(200);
    h.settle();
    const QMap<int, double> final = rowTops();
    ASSERT_EQ(final.keys(), (QList<int>{0, 2, 3}));
    EXPECT_GT(frames.size(), 10);
    bool moved = false;
    for (const QMap<int, double>& frame : frames)
        for (int beat : {2, 3}) {
            if (!frame.contains(beat))
                continue;
            EXPECT_GE(frame[beat], final[beat] - 0.5) << "beat " << beat;
            moved = moved || frame[beat] > final[beat] + 1;
        }
    EXPECT_TRUE(moved); // the rows glided rather than jumped
    EXPECT_LT(h.item("card")->height(), cardBefore - 20);
}

// A beat ticked by mistake is clicked again while it lingers: it comes back as unsaid and
// stays.
TEST(NookCard, ALingeringBeatIsUntickedByAClick) {
    NookHarness h(twoCardBank());
    h.vm.ingest(Speaker::them, "what broke in production");
    h.settle();
    h.vm.ingest(Speaker::me, "key1");
    h.advance(1.5); // well into the linger, as long as a reader takes to notice
    ASSERT_TRUE(h.vm.covered().contains(1));
    QQuickItem* row = nullptr;
    for (QObject* text : findAll(*h.view, "beatText"))
        if (text->property("text").toString() == "Beat 1 of incident")
            row = qobject_cast<QQuickItem*>(text)->parentItem();
    ASSERT_NE(row, nullptr);
    click(*h.view, row);
    h.settle();
    EXPECT_FALSE(h.vm.covered().contains(1));
    h.advance(nook::NookModel::kExitLingerSeconds + 1);
    ASSERT_EQ(h.model.beats()->rowCount(), 4);
    EXPECT_FALSE(h.model.beats()->rows()[1].done);
}
