/*
 * Drives a SessionEngine through the EngineHarness: each test ingests interviewer (them) or user
 * (me) lines, moves virtual time, and checks the engine's state and the log records in the order
 * they were written. The tests cover cards surfacing from a two-line window of interviewer text,
 * the short-lived no-match hint, beat coverage from the user's lines, automatic folding once every
 * beat is covered, the headphone-overlap warning, and the notice raised when the log cannot be
 * written.
 */
#include "session/engine/EngineHarness.h"
#include "session/engine/HeadphoneOverlap.h"

#include "records/WriteAdvice.h"

#include <QFile>
#include <QJsonArray>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cerrno>

using namespace quillet;
using quillet::test::answer;
using quillet::test::EngineHarness;
using quillet::test::incidentBank;

namespace {

// Builds the array to compare with a record's newlyCovered list, e.g. ints({0, 2}) gives [0,2].
QJsonArray ints(std::initializer_list<int> values) {
    QJsonArray a;
    for (int v : values)
        a.append(v);
    return a;
}

} // namespace

TEST(Ingest, AUserLineWithoutACardIsOnePlainLineRecord) {
    EngineHarness h(incidentBank());
    h.engine.ingest(Speaker::me, "I rolled back first");
    const auto records = h.records();
    ASSERT_EQ(records.size(), 1);
    // QJsonObject::keys is sorted, hence the alphabetical list; a line with no active card has no
    // answer field.
    EXPECT_EQ(records[0].keys(), (QStringList{"kind", "text", "ts", "who"}));
    EXPECT_EQ(records[0]["who"], "me");
    EXPECT_EQ(h.engine.lines().size(), 1);
    // With no card active, the user's line is not held for beat coverage.
    EXPECT_TRUE(h.engine.meWindow().segments.isEmpty());
}

TEST(Ingest, AnInterviewerLineThatSurfacesACardLogsTheCardFirst) {
    EngineHarness h(incidentBank());
    // Moving off the start time shows that answerStarted takes the time of the surfacing line.
    h.scheduler.advance(1.5);
    h.engine.ingest(Speaker::them, "So what broke in production?");
    const auto records = h.records();
    // The card record is written before the line that surfaced it.
    ASSERT_EQ(h.kinds(), (QStringList{"card", "line"}));
    EXPECT_EQ(records[0]["answer"], "incident");
    EXPECT_EQ(records[0]["via"], "cue");
    EXPECT_EQ(records[1]["answer"], "incident");
    EXPECT_EQ(records[1]["who"], "them");
    EXPECT_EQ(h.engine.activeAnswer()->id, "incident");
    EXPECT_EQ(h.engine.answerStarted(), h.scheduler.now());
    EXPECT_FALSE(h.engine.nookCollapsed());
    // The incident answer has three beats, none covered yet.
    EXPECT_EQ(h.engine.uncoveredCount(), 3);
    EXPECT_EQ(h.engine.lastThemLine(), "So what broke in production?");
}

TEST(QuestionMatching, TheWindowJoinsTwoInterviewerLinesUntilAMatchEmptiesIt) {
    EngineHarness h(incidentBank());
    // This line alone holds no cue; joined with the next one, the window reads "...a time you
    // handled...", which holds the cue "time you handled".
    h.engine.ingest(Speaker::them, "Tell me about a time");
    EXPECT_FALSE(h.engine.activeAnswer());
    EXPECT_TRUE(h.engine.noMatchHint());
    h.engine.ingest(Speaker::them, "you handled a production outage");
    ASSERT_TRUE(h.engine.activeAnswer());
    EXPECT_FALSE(h.engine.noMatchHint());
    EXPECT_TRUE(h.engine.themWindow().segments.isEmpty());

    h.engine.dismissCard();
    h.engine.ingest(Speaker::them, "you handled");
    // "you handled" alone lacks "time", because the match emptied the window of the earlier line.
    EXPECT_FALSE(h.engine.activeAnswer()); // the earlier "a time" is gone with the match
}

TEST(QuestionMatching, MatchingTheActiveCardAgainLeavesItAloneButClearsTheHint) {
    EngineHarness h(incidentBank());
    h.engine.ingest(Speaker::them, "what broke in production");
    h.engine.ingest(Speaker::me, "we had a deploy");
    const QDateTime started = h.engine.answerStarted();
    // A restarted answer would now get a later answerStarted than the saved one.
    h.scheduler.advance(3);
    // Unmatched text sets the hint even while a card is active.
    h.engine.ingest(Speaker::them, "unrelated words");
    EXPECT_TRUE(h.engine.noMatchHint());
    h.engine.ingest(Speaker::them, "so what broke in production again");
    EXPECT_FALSE(h.engine.noMatchHint());
    // Coverage of "deploy" survives the repeated match, and no second card record is written.
    EXPECT_EQ(h.engine.covered(), QSet<int>{0});
    EXPECT_EQ(h.engine.answerStarted(), started);
    EXPECT_EQ(h.kinds().count("card"), 1);
}

TEST(QuestionMatching, TheHintLastsEightSecondsFromTheLatestUnmatchedLine) {
    // With no cues at all, every interviewer line is unmatched and sets the hint.
    EngineHarness h(AnswerBank{}); // an empty bank never surfaces anything
    QSignalSpy changes(&h.engine, &SessionEngine::noMatchHintChanged);
    // Lines arrive at 0, 5 and 10 s; each one renews the hint before its eight seconds run out, so
    // the last one holds it until 18 s.
    for (int i = 0; i < 3; ++i) {
        h.engine.ingest(Speaker::them, "hello there");
        h.scheduler.advance(5);
        EXPECT_TRUE(h.engine.noMatchHint()) << i;
    }
    // The clock is now at 10 + 5 + 2.9 = 17.9 s.
    h.scheduler.advance(2.9); // 7.9 s after the third line
    EXPECT_TRUE(h.engine.noMatchHint());
    h.scheduler.advance(0.1);
    EXPECT_FALSE(h.engine.noMatchHint());
    // One change when the hint turns on and one when it turns off; the renewals in between emit
    // nothing.
    EXPECT_EQ(changes.count(), 2);
    EXPECT_FALSE(h.engine.activeAnswer());
}

TEST(BeatCoverage, NewlyCoveredIsSortedAndLoggedEvenWhenEmpty) {
    EngineHarness h(incidentBank());
    // Records are card, them line, me line and me line again.
    h.engine.ingest(Speaker::them, "What broke in production?");
    h.engine.ingest(Speaker::me, "The migration failed after a deploy");
    h.engine.ingest(Speaker::me, "The migration failed after a deploy");
    const auto records = h.records();
    ASSERT_EQ(records.size(), 4);
    // "deploy" covers beat 0 and "migration" covers beat 2 through the prefix key; the list is
    // sorted although "migration" comes first in the text.
    EXPECT_EQ(records[2]["newlyCovered"], ints({0, 2}));
    EXPECT_EQ(records[2]["answer"], "incident");
    // The repeated line covers nothing new but still carries an empty newlyCovered field.
    EXPECT_EQ(records[3]["newlyCovered"], QJsonArray());
    EXPECT_EQ(records[3].keys(),
              (QStringList{"answer", "kind", "newlyCovered", "text", "ts", "who"}));
}

TEST(BeatCoverage, APhraseSplitAcrossTwoLinesCountsButNotAcrossThree) {
    for (const bool threeLines : {false, true}) {
        EngineHarness h(incidentBank());
        h.engine.ingest(Speaker::them, "What broke in production?");
        h.engine.ingest(Speaker::me, "I rolled");
        if (threeLines)
            h.engine.ingest(Speaker::me, "it");
        h.engine.ingest(Speaker::me, "back first");
        EXPECT_EQ(h.engine.covered().contains(1), !threeLines);
    }
}

TEST(BeatCoverage, WordsSaidBeforeTheCardAppearedDoNotCount) {
    EngineHarness h(incidentBank());
    // Said before the card, so "back first" is left without its first half.
    h.engine.ingest(Speaker::me, "I rolled");
    h.engine.ingest(Speaker::them, "What broke in production?");
    h.engine.ingest(Speaker::me, "back first");
    EXPECT_TRUE(h.engine.covered().isEmpty());
}

TEST(BeatCoverage, ToggleFlipsLogsAndUnfolds) {
    EngineHarness h(incidentBank());
    h.engine.ingest(Speaker::them, "What broke in production?");
    h.engine.ingest(Speaker::me, "a deploy went out");
    h.engine.setNookCollapsed(true);
    // The first toggle unticks beat 0, which "a deploy went out" had covered, and unfolds the
    // Nook.
    h.engine.toggleBeat(0);
    EXPECT_FALSE(h.engine.nookCollapsed());
    h.engine.toggleBeat(0);
    const auto records = h.records();
    ASSERT_EQ(records.size(), 5);
    // A toggle record has no text field.
    EXPECT_EQ(records[3].keys(), (QStringList{"answer", "beat", "covered", "kind", "ts"}));
    EXPECT_EQ(records[3]["covered"], false);
    EXPECT_EQ(records[4]["covered"], true);
    EXPECT_EQ(records[4]["beat"], 0);
}

TEST(AutoCollapse, AFullyCoveredCardFoldsAfterTheDelayUnlessCoverageChanges) {
    EngineHarness h(incidentBank());
    h.engine.ingest(Speaker::them, "What broke in production?");
    // Covers beats 0 and 1; the next line covers beat 2, which starts the fold delay.
    h.engine.ingest(Speaker::me, "deploy and rollback");
    h.engine.ingest(Speaker::me, "the migration");
    // The default delay is four seconds: open at 3.9, folded at 4.0.
    h.scheduler.advance(3.9);
    EXPECT_FALSE(h.engine.nookCollapsed());
    h.scheduler.advance(0.1);
    EXPECT_TRUE(h.engine.nookCollapsed());
    EXPECT_TRUE(h.engine.nookCollapsed());
    EXPECT_TRUE(h.engine.activeAnswer()); // folded, still active

    // Unticking unfolds and cancels the pending fold.
    h.engine.toggleBeat(2); // untick: unfolds, no timer
    h.scheduler.advance(2);
    h.engine.toggleBeat(2); // tick again: the full delay starts afresh
    h.scheduler.advance(3.9);
    EXPECT_FALSE(h.engine.nookCollapsed());
    h.engine.toggleBeat(1);
    // Even after every pending task runs, a card with an unticked beat stays open.
    h.scheduler.runUntilIdle();
    EXPECT_FALSE(h.engine.nookCollapsed());
}

TEST(AutoCollapse, ZeroDelayFoldsAtOnceAndCardsWithoutBeatsNeverFold) {
    AnswerBank bank;
    bank.answers = {answer("bare", {"bare question"}), answer("one", {"one question"}, {{"yes"}})};
    EngineHarness h(bank);
    h.engine.setAutoCollapseSeconds(0);
    // "bare" has no beats, so "yes" covers nothing and there is nothing to fold even with a zero
    // delay.
    h.engine.ingest(Speaker::them, "a bare question?");
    h.engine.ingest(Speaker::me, "yes");
    h.scheduler.runUntilIdle();
    EXPECT_FALSE(h.engine.nookCollapsed());
    h.engine.ingest(Speaker::them, "one question?");
    h.engine.ingest(Speaker::me, "yes");
    // advance(0) runs the tasks that are already due, so "one", with its only beat covered, folds
    // at once.
    h.scheduler.advance(0);
    EXPECT_TRUE(h.engine.nookCollapsed());
}

TEST(HeadphoneOverlap, WarnsOnceBeforeTheLinesRecordAndAgainOnlyAfterDismissal) {
    EngineHarness h(AnswerBank{});
    h.engine.ingest(Speaker::them, "so tell me about a time something broke in production");
    h.engine.ingest(Speaker::me, "tell me about a time something broke");
    EXPECT_TRUE(h.engine.headphoneWarning());
    // The warning record comes before the user line that raised it.
    EXPECT_EQ(h.kinds(), (QStringList{"line", "warning", "line"}));
    EXPECT_EQ(h.records()[1]["text"], "headphone overlap — both channels hearing the same voice");
    EXPECT_EQ(h.records()[1].keys(), (QStringList{"kind", "text", "ts"}));

    h.engine.ingest(Speaker::me, "tell me about a time something broke");
    // While the warning is showing, further overlapping lines log nothing more.
    EXPECT_EQ(h.kinds().count("warning"), 1);
    h.engine.setHeadphoneWarning(false); // dismissed in the Nook
    h.engine.ingest(Speaker::me, "tell me about a time something broke");
    EXPECT_EQ(h.kinds().count("warning"), 2);
}

// In the 0.75 case each side has 8 distinct words and 6 are shared, 6/8 = 0.75, which must be
// exceeded to warn; identical five-word lines do not warn, so lines that short are too few; only
// recent lines are looked at, so an overlap four lines back no longer counts.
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
    // A plain file at the logs path makes creating the folder fail with "Not a directory".
    test::writeFile(home.file("logs"), "a file where the logs folder should be");
    VirtualScheduler scheduler;
    SessionLog log(home.file("logs"), [&] { return scheduler.now(); });
    SessionEngine engine(log, scheduler);
    QSignalSpy changed(&engine, &SessionEngine::recordingNoticeChanged);
    // Captures whatever the failing log prints to stdout, so that it stays out of the test output.
    testing::internal::CaptureStdout();
    engine.ingest(Speaker::them, "hello");
    log.flush();
    testing::internal::GetCapturedStdout();
    // The notice is set on the main thread, so the spy spins the event loop for up to five
    // seconds.
    ASSERT_TRUE(changed.wait(5000)) << "set on the main thread once the log failed";
    EXPECT_EQ(engine.recordingNotice(),
              "This session is not being recorded: cannot create folder " + home.file("logs") +
                  ": Not a directory — check " + home.file("logs") +
                  "; recording resumes by itself.");

    // An engine made after the failure shows it from the start.
    SessionEngine later(log, scheduler);
    EXPECT_EQ(later.recordingNotice(), engine.recordingNotice());
}

TEST(SessionRecording, TheRecordingNoticeSaysWhenRecordsAreWrittenAgain) {
    test::TempHome home;
    test::writeFile(home.file("logs"), "a file where the logs folder should be");
    VirtualScheduler scheduler;
    SessionLog log(home.file("logs"), [&] { return scheduler.now(); });
    SessionEngine engine(log, scheduler);
    QSignalSpy changed(&engine, &SessionEngine::recordingNoticeChanged);
    testing::internal::CaptureStdout();
    engine.ingest(Speaker::them, "hello");
    log.flush();
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(changed.wait(5000));

    // The cause removed, the next line is recorded, after a note of what was lost.
    ASSERT_TRUE(QFile::remove(home.file("logs")));
    testing::internal::CaptureStdout();
    engine.ingest(Speaker::them, "again");
    log.flush();
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(changed.wait(5000));
    EXPECT_TRUE(engine.recordingNotice().startsWith(
        "Recording again — the log misses a stretch: cannot create folder "))
        << engine.recordingNotice().toStdString();
    EXPECT_TRUE(engine.recordingNotice().contains(" lost from "));
}

// qt_error_string gives the system message for each errno; whatToDoAboutWriting picks the next
// step from it, e.g. ENOSPC gives "free some space in /logs".
TEST(SessionRecording, TheNextStepFollowsTheCause) {
    const struct {
        int error;
        const char* step;
    } cases[] = {
        {ENOSPC, "free some space in /logs"},
        {EROFS, "make /logs writable (it is on a read-only file system)"},
        {EACCES, "allow Quillet to write in /logs"},
        {ENOTDIR, "check /logs"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(whatToDoAboutWriting("cannot write: " + qt_error_string(c.error), "/logs"),
                  c.step);
}
