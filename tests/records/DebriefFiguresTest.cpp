// The figures a debrief draws from a log's timings and words: each answer's time to its first
// words, length, pace, fillers and beats in order; the session's talk ratio and pace; the
// progress of each answer over the logs folder; and what an older log without timings still
// gives.
#include "records/DebriefFigures.h"
#include "records/AnswerFigures.h"
#include "records/AnswerProgress.h"
#include "records/Debrief.h"
#include "records/FillerWords.h"
#include "records/LogRunsCache.h"

#include "LogWriter.h"
#include "support/TempHome.h"

#include <QJsonArray>

#include <gtest/gtest.h>

using namespace quillet;

namespace {

const QList<Answer> kAnswers = {
    {"why", "Why us?", {"why"}, {{"Mission", {"mission"}}, {"Product", {"product"}}}},
    {"fail", "A failure", {"fail"}, {{"What broke", {"broke"}}}},
    {"quiet", "Anything else?", {"else"}, {}},
};

// An interview with known timings: a question answered in two lines with four fillers, a card
// nobody answered, and an answer of a card without beats.
test::LogWriter timedInterview() {
    test::LogWriter log;
    // The log's clock and the speech times run side by side: at() moves the clock and spoke(start,
    // end) gives the next line's speech span in seconds. The interviewer speaks 0–4, 18–20 and
    // 25–27 s, which makes 8 s; the candidate speaks 5–9, 10–14 and 30–31 s, which makes 9 s. The
    // last list on each me() line holds the beats that line said.
    log.at(0)
        .card("why", "cue")
        .spoke(0.0, 4.0)
        .them("Why do you want to work here?", "why")
        .at(9)
        .spoke(5.0, 9.0)
        .me("Um, I love the mission, you know, and the product.", "why", QList<int>{0})
        .at(14)
        .spoke(10.0, 14.0)
        .me("Basically the product is, like, great.", "why", QList<int>{1})
        .at(20)
        .card("fail", "close")
        .spoke(18.0, 20.0)
        .them("Tell me about a failure.", "fail")
        .at(28)
        .spoke(25.0, 27.0)
        .them("Anything else you'd like to add?")
        .card("quiet", "manual")
        .at(31)
        .spoke(30.0, 31.0)
        .me("I'd like to build it.", "quiet", QList<int>{});
    return log;
}

// The log is written, read back and reduced to figures inside this call, so the temporary file is
// only needed while home is in scope.
SessionFigures figuresOf(const test::LogWriter& log, const QString& name = "session.jsonl") {
    test::TempHome home;
    test::writeFile(home.file(name), log.bytes);
    return computeFigures(readConversation(Debrief::readRecords(home.file(name))));
}

} // namespace

TEST(AnswerFigures, EachAnswerFromItsTimingsAndWords) {
    const SessionFigures s = figuresOf(timedInterview());
    // There is one AnswerFigures for each card shown, in the order the cards surfaced: why, fail,
    // quiet.
    ASSERT_EQ(s.answers.size(), 3);

    const AnswerFigures& why = s.answers[0];
    EXPECT_EQ(why.via, "cue");
    EXPECT_TRUE(why.answered);
    EXPECT_EQ(why.firstWordsAfter, 1.0); // the question ended at 4 s, the answer began at 5 s
    // The length runs from the first answering line's start at 5 s to the last one's end at 14 s.
    EXPECT_EQ(why.lengthSeconds, 9.0);
    // The first line has 10 words and the second has 6; the fillers count as words.
    EXPECT_EQ(why.words, 16);
    EXPECT_EQ(why.wordsPerMinute, 120.0); // 16 words in 8 s of speech
    EXPECT_EQ(why.fillers, (QList<FillerWords::Tally>{
                               {"um", 1}, {"you know", 1}, {"basically", 1}, {"like", 1}}));
    EXPECT_EQ(why.beatsInOrder, (QList<int>{0, 1}));
    // The answer runs 9 s, which is under the 30 s threshold that
    // LongAndShortRemarksAtTheThresholds fixes.
    EXPECT_EQ(why.remark, AnswerFigures::Remark::tooShort);

    const AnswerFigures& fail = s.answers[1];
    // No me() line carries "fail", so the figures that need an answer are empty and no remark is
    // given.
    EXPECT_FALSE(fail.answered);
    EXPECT_EQ(fail.lengthSeconds, std::nullopt);
    EXPECT_EQ(fail.wordsPerMinute, std::nullopt);
    EXPECT_EQ(fail.remark, AnswerFigures::Remark::none);

    // Picked by hand: the question is the interviewer's last line before the pick. "like" here
    // is a verb, not a filler.
    const AnswerFigures& quiet = s.answers[2];
    EXPECT_EQ(quiet.via, "manual");
    EXPECT_EQ(quiet.firstWordsAfter, 3.0);
    EXPECT_EQ(quiet.lengthSeconds, 1.0);
    EXPECT_EQ(quiet.wordsPerMinute, 300.0);
    EXPECT_TRUE(quiet.fillers.isEmpty());
    EXPECT_TRUE(quiet.beatsInOrder.isEmpty());

    EXPECT_EQ(s.mySeconds, 9.0);
    EXPECT_EQ(s.theirSeconds, 8.0);
    // 9 / 8 = 1.125. The report rounds this to "1.1 : 1" and the JSON to 1.13.
    EXPECT_EQ(s.talkRatio(), 9.0 / 8.0);
    // 21 words are 16 from why plus 5 from quiet. 21 words over 9 s of speech is 140 wpm; the
    // division leaves a rounding error, hence EXPECT_DOUBLE_EQ.
    EXPECT_EQ(s.myWords, 21);
    EXPECT_DOUBLE_EQ(*s.wordsPerMinute, 21.0 / 9.0 * 60.0);
    EXPECT_EQ(FillerWords::total(s.fillers), 4);
}

TEST(AnswerFigures, BeatsInTheOrderSaidEachOnceWithTicksByHand) {
    test::LogWriter log;
    // Beat 1 is said first, then beat 0 is ticked by hand. The second line repeats both beats in
    // its words but claims none, so the order stays {1, 0} with each beat listed once.
    log.card("why", "cue")
        .spoke(1, 2)
        .me("the product", "why", QList<int>{1})
        .toggle("why", 0, true)
        .spoke(3, 4)
        .me("the product and the mission", "why", QList<int>{})
        .toggle("why", 1, false); // an untick is no beat said
    const SessionFigures s = figuresOf(log);
    ASSERT_EQ(s.answers.size(), 1);
    EXPECT_EQ(s.answers[0].beatsInOrder, (QList<int>{1, 0}));
}

TEST(AnswerFigures, LongAndShortRemarksAtTheThresholds) {
    const struct {
        std::optional<double> length;
        AnswerFigures::Remark remark;
    } cases[] = {
        {std::nullopt, AnswerFigures::Remark::none}, {29.9, AnswerFigures::Remark::tooShort},
        {30.0, AnswerFigures::Remark::none},         {150.0, AnswerFigures::Remark::none},
        {150.5, AnswerFigures::Remark::tooLong},
    };
    // The band is inclusive at both ends: 30.0 and 150.0 get no remark, 29.9 is short and 150.5 is
    // long. A missing length gives no remark.
    for (const auto& c : cases)
        EXPECT_EQ(remarkFor(c.length), c.remark) << c.length.value_or(-1);
}

TEST(FillerWords, CountedWhereTheyAreFillers) {
    using T = FillerWords::Tally;
    const struct {
        const char* text;
        QList<T> tallies;
    } cases[] = {
        {"Uh, and yeah. That's basically it.", {{"uh", 1}, {"basically", 1}}},
        {"Umm, so, ummm, we shipped it", {{"um", 2}}},
        {"It was, like, down for like an hour", {{"like", 1}}},
        {"Like, twice. I'd like that. It looks like rain.", {{"like", 1}}},
        {"You know, it was kind of slow, I mean really slow",
         {{"you know", 1}, {"i mean", 1}, {"kind of", 1}}},
        {"What kind of team? Do you know what I mean?", {}},
        {"sort of sort of sort of, basically", {{"sort of", 3}, {"basically", 1}}},
        {"", {}},
    };
    // Each case compares the whole list, so it fixes the order of the tallies as well as the
    // counts. Stretched forms such as "Umm" and "ummm" are tallied as "um". "like", "kind of" and
    // "you know" count only in the cases shown, not where they are a verb, part of a question or
    // an ordinary phrase.
    for (const auto& c : cases)
        EXPECT_EQ(FillerWords::count(QString::fromUtf8(c.text)), c.tallies) << c.text;
}

// A log written before lines carried their speech: what needs timings is unknown, the rest is
// there.
TEST(AnswerFigures, AnOlderLogWithoutTimingsGivesWhatItCan) {
    test::LogWriter log;
    // No spoke() call is made, so no line carries speech times. Only the clock moves, 5 s by
    // wait().
    log.card("why")
        .them("Why do you want to work here?", "why")
        .wait(5)
        .me("Um, the mission", "why", QList<int>{0});
    test::TempHome home;
    test::writeFile(home.file("old.jsonl"), log.bytes);
    const QList<SessionRecord> records = Debrief::readRecords(home.file("old.jsonl"));
    const Conversation c = readConversation(records);
    EXPECT_FALSE(c.timed());
    // The session's length comes from the records' clock even though no line is timed.
    EXPECT_EQ(c.seconds(), 5.0);
    const SessionFigures s = computeFigures(c);
    EXPECT_EQ(s.talkRatio(), std::nullopt);
    EXPECT_EQ(s.wordsPerMinute, std::nullopt);
    ASSERT_EQ(s.answers.size(), 1);
    EXPECT_TRUE(s.answers[0].answered);
    EXPECT_EQ(s.answers[0].lengthSeconds, std::nullopt);
    EXPECT_EQ(s.answers[0].firstWordsAfter, std::nullopt);
    // "Um, the mission" is 3 words, counting the filler.
    EXPECT_EQ(s.answers[0].words, 3);
    EXPECT_EQ(s.answers[0].fillers, (QList<FillerWords::Tally>{{"um", 1}}));
    EXPECT_EQ(s.answers[0].beatsInOrder, QList<int>{0});

    const QString report = QString::fromUtf8(Debrief::reportDocument(
        "old", Debrief::summarize(records), kAnswers, {}, {}, DebriefFigures::of(records)));
    // The report still draws a timeline and explains the gap. Pace shows a dash, while the filler
    // count, which needs only words, still appears.
    EXPECT_TRUE(report.contains("<svg class=timeline")) << report.toStdString();
    EXPECT_TRUE(report.contains("written before lines carried the time of their speech"));
    EXPECT_TRUE(report.contains("Pace <b>—</b>"));
    EXPECT_TRUE(report.contains("Fillers <b>1 (“um” ×1)</b>"));
}

TEST(DebriefFigures, TheTimelineComesFirstAndTheTranscriptShowsEachCardWhereItSurfaced) {
    test::TempHome home;
    test::writeFile(home.file("logs/session-20260301-100000.jsonl"), timedInterview().bytes);
    // The unprepped file has two questions. Only the one stamped within this session's minutes
    // gets a mark on the timeline; the other is from another day.
    test::writeFile(home.file("unprepped.jsonl"),
                    R"({"text":"Where do you see yourself?","ts":"2026-03-01T10:00:26Z"})"
                    "\n"
                    R"({"text":"from another day","ts":"2026-02-01T10:00:26Z"})"
                    "\n");
    const DebriefFolders folders{home.file("logs"), home.file("debriefs"),
                                 home.file("unprepped.jsonl")};
    const std::optional<QString> path =
        Debrief::writeReport(home.file("logs/session-20260301-100000.jsonl"), kAnswers, folders);
    ASSERT_TRUE(path);
    const QString report = QString::fromUtf8(test::readFile(*path));

    const qsizetype timeline = report.indexOf("<h2>TIMELINE</h2><svg class=timeline");
    ASSERT_GE(timeline, 0);
    EXPECT_LT(timeline, report.indexOf("<h2>QUESTIONS HEARD</h2>"));
    // There are three interviewer lines and three of the candidate's. The two beat marks are why's
    // Mission and Product.
    EXPECT_EQ(report.count("<rect class=tl-them"), 3);
    EXPECT_EQ(report.count("<rect class=tl-me"), 3);
    EXPECT_EQ(report.count("<path class=tl-beat"), 2);
    // The card mark's shape follows how the card came up: a filled circle for a cue, a ring for a
    // close wording, a square for a pick by hand.
    EXPECT_EQ(report.count("<circle class=tl-card "), 1);     // a cue
    EXPECT_EQ(report.count("<circle class=tl-card-ring"), 1); // a close wording
    EXPECT_EQ(report.count("<rect class=tl-card "), 1);       // a pick by hand
    EXPECT_EQ(report.count("<path class=tl-unprepped"), 1);   // the other day's is not here
    EXPECT_TRUE(report.contains("@media (prefers-color-scheme:dark)"));
    EXPECT_TRUE(report.contains("@media print"));
    // The report styles itself for dark mode and print with CSS alone, and carries no script.
    EXPECT_FALSE(report.contains("<script"));

    // The ratio 1.125 is printed to one decimal. The times are minutes:seconds.
    EXPECT_TRUE(report.contains("Talk ratio <b>1.1 : 1</b> (you 0:09, the interviewer 0:08)"));
    EXPECT_TRUE(report.contains("First words after <b>1.0 s</b>"));
    EXPECT_TRUE(report.contains("Length <b>0:09</b>"));
    EXPECT_TRUE(report.contains("Pace <b>120 wpm</b>"));
    EXPECT_TRUE(report.contains("Beats in order:</span> Mission → Product"));
    EXPECT_TRUE(report.contains("Not answered while the card showed."));
    EXPECT_TRUE(report.contains("Short: under 30 s"));

    // The transcript: each card just before the lines said while it showed.
    const qsizetype transcript = report.indexOf("<h2>TRANSCRIPT</h2>");
    ASSERT_GE(transcript, 0);
    const QStringList order = {
        "▸ Why us?",        "Why do you want to work here?", "I love the mission",
        "▸ A failure",      "Tell me about a failure.",      "Anything else you",
        "▸ Anything else?", "I'd like to build it."};
    qsizetype at = transcript;
    for (const QString& piece : order) {
        const qsizetype next = report.indexOf(piece, at);
        EXPECT_GT(next, at) << piece.toStdString();
        // Taking the max keeps the search moving forward. A piece that is missing returns -1,
        // fails its EXPECT, and does not pull later searches back to the start.
        at = std::max(at, next);
    }
}

TEST(AnswerProgress, EachAnswerOverTheLogsOldestFirst) {
    test::TempHome home;
    // Three rehearsals of "why": one beat of two, then two, then one again with a pace.
    test::LogWriter first(QDateTime(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC));
    first.card("why").me("the mission", "why", QList<int>{0});
    test::LogWriter second(QDateTime(QDate(2026, 3, 2), QTime(10, 0), Qt::UTC));
    second.card("why").me("mission and product", "why", QList<int>{0, 1}).card("gone");
    test::LogWriter third(QDateTime(QDate(2026, 3, 3), QTime(10, 0), Qt::UTC));
    third.card("why").spoke(1, 3).me("the product, you see", "why", QList<int>{1});
    // The files are written out of date order, so the points' oldest-first order comes from
    // answerProgress and not from the order the files were written.
    test::writeFile(home.file("logs/session-20260303-100000.jsonl"), third.bytes);
    test::writeFile(home.file("logs/session-20260301-100000.jsonl"), first.bytes);
    test::writeFile(home.file("logs/session-20260302-100000.jsonl"), second.bytes);

    // The same cache serves both calls below.
    LogRunsCache cache;
    // 20 is the most points to keep per answer, more than the three logs give.
    const QList<AnswerProgress> progress = answerProgress(kAnswers, home.file("logs"), 20, cache);
    // fail and quiet never come up in these logs, and "gone" is not among kAnswers.
    ASSERT_EQ(progress.size(), 1); // answers that never came up have no line
    EXPECT_EQ(progress[0].answerID, "why");
    const QList<ProgressPoint>& points = progress[0].points;
    ASSERT_EQ(points.size(), 3);
    EXPECT_EQ(points[0].coverage, 0.5);
    EXPECT_EQ(points[1].coverage, 1.0);
    EXPECT_EQ(points[2].coverage, 0.5);
    EXPECT_EQ(points[0].wordsPerMinute, std::nullopt);
    EXPECT_EQ(points[2].wordsPerMinute, 120.0);
    EXPECT_LT(points[0].at, points[1].at);

    // At most the latest points.
    const QList<AnswerProgress> latest = answerProgress(kAnswers, home.file("logs"), 2, cache);
    ASSERT_EQ(latest.size(), 1);
    EXPECT_EQ(latest[0].points, points.mid(1));
}

TEST(DebriefJson, TheSameFiguresForScripts) {
    test::TempHome home;
    test::writeFile(home.file("logs/session-20260301-100000.jsonl"), timedInterview().bytes);
    const QList<SessionRecord> records =
        Debrief::readRecords(home.file("logs/session-20260301-100000.jsonl"));
    const QJsonObject json = Debrief::figuresJson(
        "session-20260301-100000",
        Debrief::figuresOf(records, kAnswers, {home.file("logs"), home.file("debriefs"), {}}),
        kAnswers);
    EXPECT_EQ(json["log"].toString(), "session-20260301-100000");
    const QJsonObject session = json["session"].toObject();
    // This is 9 / 8 = 1.125 given to two decimals, which the exact == comparison relies on.
    EXPECT_EQ(session["talkRatio"].toDouble(), 1.13);
    EXPECT_EQ(session["myWords"].toInt(), 21);
    EXPECT_TRUE(session["timed"].toBool());
    const QJsonArray answers = json["answers"].toArray();
    ASSERT_EQ(answers.size(), 3);
    const QJsonObject why = answers[0].toObject();
    EXPECT_EQ(why["question"].toString(), "Why us?");
    EXPECT_EQ(why["wordsPerMinute"].toDouble(), 120.0);
    EXPECT_EQ(why["lengthSeconds"].toDouble(), 9.0);
    EXPECT_EQ(why["firstWordsAfter"].toDouble(), 1.0);
    EXPECT_EQ(why["remark"].toString(), "short");
    EXPECT_EQ(why["beatsInOrder"].toArray().size(), 2);
    EXPECT_EQ(why["fillers"].toArray().size(), 4);
    // fail was never answered, so its pace is a JSON null rather than 0.
    EXPECT_TRUE(answers[1].toObject()["wordsPerMinute"].isNull());
    // These are the six lines of timedInterview, three from each speaker.
    EXPECT_EQ(json["transcript"].toArray().size(), 6);
    EXPECT_EQ(json["progress"].toArray().size(), 3);
}
