#include "session/engine/HeadphoneOverlap.h"
#include "session/SessionHarness.h"

#include <QJsonArray>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace quillet;
using quillet::test::answer;
using quillet::test::SessionHarness;

namespace {

AnswerBank incidentBank() {
    AnswerBank bank;
    bank.answers = {
        answer("intro", {"tell me about yourself"}, {{"payments"}}),
        answer("incident", {"broke in production", "time you handled"},
               {{"deploy"}, {"rolled back", "rollback"}, {"migrat"}}),
    };
    return bank;
}

QJsonArray ints(std::initializer_list<int> values) {
    QJsonArray a;
    for (int v : values)
        a.append(v);
    return a;
}

} // namespace

TEST(Ingest, AUserLineWithoutACardIsOnePlainLineRecord) {
    SessionHarness h(incidentBank());
    h.controller.ingest(Speaker::me, "I rolled back first");
    const auto records = h.records();
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].keys(), (QStringList{"kind", "text", "ts", "who"}));
    EXPECT_EQ(records[0]["who"], "me");
    EXPECT_EQ(h.controller.lines().size(), 1);
    EXPECT_TRUE(h.controller.meWindow().segments.isEmpty());
}

TEST(Ingest, AnInterviewerLineThatSurfacesACardLogsTheCardFirst) {
    SessionHarness h(incidentBank());
    h.scheduler.advance(1.5);
    h.controller.ingest(Speaker::them, "So what broke in production?");
    const auto records = h.records();
    ASSERT_EQ(h.kinds(), (QStringList{"card", "line"}));
    EXPECT_EQ(records[0]["answer"], "incident");
    EXPECT_EQ(records[0]["via"], "cue");
    EXPECT_EQ(records[1]["answer"], "incident");
    EXPECT_EQ(records[1]["who"], "them");
    EXPECT_EQ(h.controller.activeAnswer()->id, "incident");
    EXPECT_EQ(h.controller.answerStarted(), h.scheduler.now());
    EXPECT_EQ(h.controller.nookState(), NookState::presenting);
    EXPECT_EQ(h.controller.uncoveredCount(), 3);
    EXPECT_EQ(h.controller.lastThemLine(), "So what broke in production?");
}

TEST(QuestionMatching, TheWindowJoinsTwoInterviewerLinesUntilAMatchEmptiesIt) {
    SessionHarness h(incidentBank());
    h.controller.ingest(Speaker::them, "Tell me about a time");
    EXPECT_FALSE(h.controller.activeAnswer());
    EXPECT_TRUE(h.controller.noMatchHint());
    h.controller.ingest(Speaker::them, "you handled a production outage");
    ASSERT_TRUE(h.controller.activeAnswer());
    EXPECT_FALSE(h.controller.noMatchHint());
    EXPECT_TRUE(h.controller.themWindow().segments.isEmpty());

    h.controller.dismissCard();
    h.controller.ingest(Speaker::them, "you handled");
    EXPECT_FALSE(h.controller.activeAnswer()); // the earlier "a time" is gone with the match
}

TEST(QuestionMatching, MatchingTheActiveCardAgainLeavesItAloneButClearsTheHint) {
    SessionHarness h(incidentBank());
    h.controller.ingest(Speaker::them, "what broke in production");
    h.controller.ingest(Speaker::me, "we had a deploy");
    const QDateTime started = h.controller.answerStarted();
    h.scheduler.advance(3);
    h.controller.ingest(Speaker::them, "unrelated words");
    EXPECT_TRUE(h.controller.noMatchHint());
    h.controller.ingest(Speaker::them, "so it broke in production");
    EXPECT_FALSE(h.controller.noMatchHint());
    EXPECT_EQ(h.controller.covered(), QSet<int>{0});
    EXPECT_EQ(h.controller.answerStarted(), started);
    EXPECT_EQ(h.kinds().count("card"), 1);
}

TEST(QuestionMatching, TheHintLastsEightSecondsFromTheLatestUnmatchedLine) {
    SessionHarness h(AnswerBank{}); // an empty bank never surfaces anything
    QSignalSpy changes(&h.controller, &SessionViewModel::noMatchHintChanged);
    for (int i = 0; i < 3; ++i) {
        h.controller.ingest(Speaker::them, "hello there");
        h.scheduler.advance(5);
        EXPECT_TRUE(h.controller.noMatchHint()) << i;
    }
    h.scheduler.advance(2.9); // 7.9 s after the third line
    EXPECT_TRUE(h.controller.noMatchHint());
    h.scheduler.advance(0.1);
    EXPECT_FALSE(h.controller.noMatchHint());
    EXPECT_EQ(changes.count(), 2);
    EXPECT_FALSE(h.controller.activeAnswer());
}

TEST(BeatCoverage, NewlyCoveredIsSortedAndLoggedEvenWhenEmpty) {
    SessionHarness h(incidentBank());
    h.controller.ingest(Speaker::them, "broke in production");
    h.controller.ingest(Speaker::me, "The migration failed after a deploy");
    h.controller.ingest(Speaker::me, "The migration failed after a deploy");
    const auto records = h.records();
    ASSERT_EQ(records.size(), 4);
    EXPECT_EQ(records[2]["newlyCovered"], ints({0, 2}));
    EXPECT_EQ(records[2]["answer"], "incident");
    EXPECT_EQ(records[3]["newlyCovered"], QJsonArray());
    EXPECT_EQ(records[3].keys(),
              (QStringList{"answer", "kind", "newlyCovered", "text", "ts", "who"}));
}

TEST(BeatCoverage, APhraseSplitAcrossTwoLinesCountsButNotAcrossThree) {
    for (const bool threeLines : {false, true}) {
        SessionHarness h(incidentBank());
        h.controller.ingest(Speaker::them, "broke in production");
        h.controller.ingest(Speaker::me, "I rolled");
        if (threeLines)
            h.controller.ingest(Speaker::me, "it");
        h.controller.ingest(Speaker::me, "back first");
        EXPECT_EQ(h.controller.covered().contains(1), !threeLines);
    }
}

TEST(BeatCoverage, WordsSaidBeforeTheCardAppearedDoNotCount) {
    SessionHarness h(incidentBank());
    h.controller.ingest(Speaker::me, "I rolled");
    h.controller.ingest(Speaker::them, "broke in production");
    h.controller.ingest(Speaker::me, "back first");
    EXPECT_TRUE(h.controller.covered().isEmpty());
}

TEST(BeatCoverage, ToggleFlipsLogsAndUnfolds) {
    SessionHarness h(incidentBank());
    h.controller.ingest(Speaker::them, "broke in production");
    h.controller.ingest(Speaker::me, "a deploy went out");
    h.controller.setNookCollapsed(true);
    h.controller.toggleBeat(0);
    EXPECT_FALSE(h.controller.nookCollapsed());
    h.controller.toggleBeat(0);
    const auto records = h.records();
    ASSERT_EQ(records.size(), 5);
    EXPECT_EQ(records[3].keys(), (QStringList{"answer", "beat", "covered", "kind", "ts"}));
    EXPECT_EQ(records[3]["covered"], false);
    EXPECT_EQ(records[4]["covered"], true);
    EXPECT_EQ(records[4]["beat"], 0);
}

TEST(BeatCoverage, ViewsHearingOfANewCardReadItsCountsAlready) {
    SessionHarness h(incidentBank());
    h.controller.ingest(Speaker::them, "broke in production");
    h.controller.ingest(Speaker::me, "a deploy went out");
    ASSERT_EQ(h.controller.uncoveredCount(), 2);

    struct Seen {
        int uncovered;
        qsizetype covered;
        NookState state;
    };
    QList<Seen> seen;
    QObject::connect(&h.controller, &SessionViewModel::activeAnswerChanged, [&] {
        seen.append({h.controller.uncoveredCount(), h.controller.covered().size(),
                     h.controller.nookState()});
    });
    // Whoever hears of the coverage clearing hears it for the new card, not the old one.
    QStringList cardAtCoverage;
    QObject::connect(&h.controller, &SessionViewModel::coveredChanged, [&] {
        cardAtCoverage << (h.controller.activeAnswer() ? h.controller.activeAnswer()->id : "none");
    });
    h.controller.ingest(Speaker::them, "tell me about yourself");
    h.controller.dismissCard();
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen[0].uncovered, 1);
    EXPECT_EQ(seen[0].covered, 0);
    EXPECT_EQ(seen[0].state, NookState::presenting);
    EXPECT_EQ(seen[1].uncovered, 0);
    EXPECT_EQ(seen[1].state, NookState::pill);
    EXPECT_EQ(cardAtCoverage, QStringList{"intro"}); // dismissing leaves an empty set empty
}

TEST(AutoCollapse, AFullyCoveredCardFoldsAfterTheDelayUnlessCoverageChanges) {
    SessionHarness h(incidentBank());
    h.controller.ingest(Speaker::them, "broke in production");
    h.controller.ingest(Speaker::me, "deploy and rollback");
    h.controller.ingest(Speaker::me, "the migration");
    h.scheduler.advance(3.9);
    EXPECT_FALSE(h.controller.nookCollapsed());
    h.scheduler.advance(0.1);
    EXPECT_TRUE(h.controller.nookCollapsed());
    EXPECT_EQ(h.controller.nookState(), NookState::pill);
    EXPECT_TRUE(h.controller.activeAnswer()); // folded, still active

    h.controller.toggleBeat(2); // untick: unfolds, no timer
    h.scheduler.advance(2);
    h.controller.toggleBeat(2); // tick again: the full delay starts afresh
    h.scheduler.advance(3.9);
    EXPECT_FALSE(h.controller.nookCollapsed());
    h.controller.toggleBeat(1);
    h.scheduler.runUntilIdle();
    EXPECT_FALSE(h.controller.nookCollapsed());
}

TEST(AutoCollapse, ZeroDelayFoldsAtOnceAndCardsWithoutBeatsNeverFold) {
    AnswerBank bank;
    bank.answers = {answer("bare", {"bare question"}), answer("one", {"one question"}, {{"yes"}})};
    SessionHarness h(bank);
    h.controller.setAutoCollapseSeconds(0);
    h.controller.ingest(Speaker::them, "a bare question");
    h.controller.ingest(Speaker::me, "yes");
    h.scheduler.runUntilIdle();
    EXPECT_FALSE(h.controller.nookCollapsed());
    h.controller.ingest(Speaker::them, "one question");
    h.controller.ingest(Speaker::me, "yes");
    h.scheduler.advance(0);
    EXPECT_TRUE(h.controller.nookCollapsed());
}

TEST(HeadphoneOverlap, WarnsOnceBeforeTheLinesRecordAndAgainOnlyAfterDismissal) {
    SessionHarness h(AnswerBank{});
    h.controller.ingest(Speaker::them, "so tell me about a time something broke in production");
    h.controller.ingest(Speaker::me, "tell me about a time something broke");
    EXPECT_TRUE(h.controller.headphoneWarning());
    EXPECT_EQ(h.kinds(), (QStringList{"line", "warning", "line"}));
    EXPECT_EQ(h.records()[1]["text"], "headphone overlap — both channels hearing the same voice");
    EXPECT_EQ(h.records()[1].keys(), (QStringList{"kind", "text", "ts"}));

    h.controller.ingest(Speaker::me, "tell me about a time something broke");
    EXPECT_EQ(h.kinds().count("warning"), 1);
    h.controller.setHeadphoneWarning(false); // dismissed in the Nook
    h.controller.ingest(Speaker::me, "tell me about a time something broke");
    EXPECT_EQ(h.kinds().count("warning"), 2);
}

TEST(HeadphoneOverlap, ThresholdsOfTheCheck) {
    const auto line = [](Speaker who, const char* text) {
        return TranscriptLine{QUuid::createUuid(), who, QString::fromUtf8(text), {}};
    };
    const auto them = [&](const char* t) { return line(Speaker::them, t); };
    const auto me = [&](const char* t) { return line(Speaker::me, t); };
    const struct {
        const char* name;
        QList<TranscriptLine> lines;
        bool warns;
    } cases[] = {
        {"identical five-word lines",
         {them("one two three four five"), me("one two three four five")},
         false},
        {"exactly 0.75 is not above", {them("a b c d e f g h"), me("a b c d e f x y")}, false},
        {"just above", {them("a b c d e f g"), me("a b c d e f g x")}, true},
        {"repeated words count once", {them("a a b c d e f"), me("a b c d e f f f")}, true},
        {"only interviewer lines",
         {them("a b c d e f"), them("a b c d e f"), them("a b c d e f")},
         false},
        {"overlap scrolled out behind four newer lines",
         {them("a b c d e f"), me("a b c d e f"), them("g h i j k l"), them("m n o p q r"),
          me("s t u v w x"), me("y z aa bb cc dd")},
         false},
        {"a single line", {them("a b c d e f")}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(headphoneOverlap(c.lines), c.warns) << c.name;
}

TEST(SessionRecording, ALogThatStopsTakingRecordsRaisesTheRecordingNotice) {
    test::TempHome home;
    test::writeFile(home.file("logs"), "a file where the logs folder should be");
    VirtualScheduler scheduler;
    test::FakePreferences preferences;
    SessionLog log(home.file("logs"), [&] { return scheduler.now(); });
    SessionViewModel controller(
        AnswerBank{}, &log, home.file("banks"),
        SessionServices{.scheduler = &scheduler, .preferences = &preferences});
    QSignalSpy changed(&controller, &SessionViewModel::recordingNoticeChanged);
    testing::internal::CaptureStdout();
    controller.ingest(Speaker::them, "hello");
    log.flush();
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(changed.wait(5000)) << "set on the main thread once the log failed";
    EXPECT_EQ(controller.recordingNotice(),
              "This session is not being recorded: cannot create folder " + home.file("logs") +
                  ": Not a directory");

    // A controller made after the failure shows it from the start.
    SessionViewModel later(AnswerBank{}, &log, home.file("banks"),
                           SessionServices{.scheduler = &scheduler, .preferences = &preferences});
    EXPECT_EQ(later.recordingNotice(), controller.recordingNotice());
}
