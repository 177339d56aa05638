// Summaries of one log and the chronic drops across all logs.
#include "records/Debrief.h"
#include "records/LogRunsCache.h"

#include "LogWriter.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace quillet;
using Debrief::BeatHitRate;
using Debrief::CardRun;

namespace {

// decodeRecordLine rejects lines it cannot read, including the empty piece after the final
// newline, so only whole records are returned.
QList<SessionRecord> records(const test::LogWriter& log) {
    QList<SessionRecord> out;
    for (const QByteArray& line : log.bytes.split('\n'))
        if (auto r = decodeRecordLine(line))
            out.append(*r);
    return out;
}

// Builds an answer whose question is "Q " plus the id, with beatCount beats named "<id> beat <i>",
// each with the single word "k".
Answer answer(const QString& id, int beatCount) {
    Answer a{id, "Q " + id, {id}, {}};
    for (int i = 0; i < beatCount; ++i)
        a.beats.append({id + " beat " + QString::number(i), {"k"}});
    return a;
}

// Renders each row as identity, misses/attempts. The expected strings show that identity joins the
// id and the beat index with '#'.
QString rows(const QList<BeatHitRate>& drops) {
    QString out;
    for (const BeatHitRate& d : drops)
        out += QStringLiteral("%1 %2/%3; ").arg(d.identity()).arg(d.misses).arg(d.attempts);
    return out;
}

} // namespace

// Traces the first run of "why": said {0, 2}, beat 2 unticked and beat 3 ticked, which gives {0,
// 3}. The second card record starts a new run that stays empty. Records of an unknown kind add
// nothing, and wait(125) puts the end at 10:02:05.
TEST(DebriefSummarize, RunsCollectOnlyTheirOwnCoverage) {
    test::LogWriter log;
    log.kind("line") // no speaker: no interviewer line, no coverage
        .them("Why us?", "why")
        .card("why")
        .me("because", "why", QList<int>{0, 2})
        .me("stray", "other", QList<int>{1}) // another card's id: not this run's
        .toggle("other", 1, true)            // likewise
        .toggle("why", 2, false)             // unticked by hand
        .toggle("why", 3, true)
        .them("Anything else?")
        .wait(125)
        .card("why") // the same card again: a second run
        .me("yes", "why", QList<int>{})
        .kind("dropped")
        .kind("warning")
        .kind("warning")
        .kind("future-kind")
        .raw("{\"kind\":\"card\",\"ts\":\"2026-03-01T11:00:00Z\"}") // a card without an answer
        .me("after", "why", QList<int>{4});                         // no run to add to
    const Debrief::SessionData data = Debrief::summarize(records(log));

    EXPECT_EQ(data.start, QDateTime(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC));
    EXPECT_EQ(data.end, QDateTime(QDate(2026, 3, 1), QTime(10, 2, 5), Qt::UTC));
    EXPECT_EQ(data.duration(), 125.0);
    EXPECT_EQ(data.themLines,
              QList<Debrief::ThemLine>({{"Why us?", "why"}, {"Anything else?", std::nullopt}}));
    EXPECT_EQ(data.runs, QList<CardRun>({{"why", {0, 3}}, {"why", {}}}));
    EXPECT_EQ(data.droppedCount, 1);
    EXPECT_EQ(data.warningCount, 2);

    // With no records there is no start time and the duration falls back to 0.
    const Debrief::SessionData empty = Debrief::summarize({});
    EXPECT_FALSE(empty.start.has_value());
    EXPECT_EQ(empty.duration(), 0.0);
}

TEST(DebriefText, EscapesMarkupOnceAndFindsQuestions) {
    // '&', '<' and '>' are escaped in one pass, and quotes are kept. An existing entity such as
    // &lt; is escaped again rather than left alone.
    EXPECT_EQ(Debrief::escapeHTML(R"(<b>Tom & "Jerry's"</b> &lt;)"),
              R"(&lt;b&gt;Tom &amp; "Jerry's"&lt;/b&gt; &amp;lt;)");
    // Two answers share the id "a"; the first one in the list gives the question. An id absent
    // from the list comes back as itself.
    const QList<Answer> answers = {answer("a", 1), answer("b", 1), {"a", "second a", {}, {}}};
    EXPECT_EQ(Debrief::questionText("a", answers), "Q a");
    EXPECT_EQ(Debrief::questionText("gone", answers), "gone");
}

class ChronicDrops : public testing::Test {
protected:
    void log(const QString& name, const test::LogWriter& writer) {
        test::writeFile(folder() + "/" + name, writer.bytes);
    }
    QString folder() const { return home.file("logs"); }
    // The 2 passed here is the least number of attempts a beat needs before it can be listed. The
    // same cache is reused across calls within a test.
    QList<BeatHitRate> drops(const QList<Answer>& answers) {
        return Debrief::chronicDrops(answers, folder(), 2, cache);
    }
    test::TempHome home;
    LogRunsCache cache;
};

TEST_F(ChronicDrops, CountsRunsAcrossLogsWorstRateFirst) {
    // The expected string also fixes the order among equal rates, for example a#1 before c#0 at
    // 2/3, so any change to tie-breaking shows up here.
    const QList<Answer> answers = {answer("a", 3), answer("b#1", 2), answer("c", 1),
                                   answer("d", 1)};
    test::LogWriter one, two, three;
    // The "unknown" card has no answer and produces no rows.
    one.card("a").me("x", "a", QList<int>{0}).card("b#1").card("c").card("d").card("unknown");
    two.card("a")
        .me("x", "a", QList<int>{0, 1})
        .card("b#1")
        .card("c")
        .card("d")
        .me("y", "d", QList<int>{0});
    three.card("a").card("c").toggle("c", 0, true);
    log("session-1.jsonl", one);
    log("session-2.jsonl", two);
    log("session-3.jsonl", three);
    // If notes.txt or session-4.JSONL were read, answer "a" would show four attempts instead of
    // three.
    log("notes.txt", test::LogWriter().card("a")); // not a log
    log("session-4.JSONL", test::LogWriter().card("a"));

    // a: beat 0 said 2 of 3, beat 1 said 1 of 3, beat 2 never; b#1 (an id with "#") missed in
    // both of its runs; c missed 2 of 3; d missed 1 of 2.
    EXPECT_EQ(rows(drops(answers)),
              "a#2 3/3; b#1#0 2/2; b#1#1 2/2; a#1 2/3; c#0 2/3; d#0 1/2; a#0 1/3; ");
    const BeatHitRate worst = drops(answers).first();
    EXPECT_EQ(worst, (BeatHitRate{"a", 2, "a beat 2", 3, 3}));
    EXPECT_DOUBLE_EQ(worst.rate(), 1.0);
}

TEST_F(ChronicDrops, NeedsTwoAttemptsAndAMiss) {
    // "a" is tried once, below the minimum of two. "b" is said in one run and ticked by hand in
    // the other, so it has two attempts and no miss.
    log("session-1.jsonl", test::LogWriter().card("a").card("b").me("x", "b", QList<int>{0}));
    log("session-2.jsonl", test::LogWriter().card("b").toggle("b", 0, true));
    EXPECT_TRUE(drops({answer("a", 1), answer("b", 1)}).isEmpty());
    // A folder that does not exist yields no rows; this call passes no cache.
    EXPECT_TRUE(Debrief::chronicDrops({answer("a", 1)}, home.file("missing"), 2).isEmpty());
}

TEST_F(ChronicDrops, FollowsLogsThatChangeAfterTheFirstCount) {
    const QList<Answer> answers = {answer("a", 1)};
    test::LogWriter current;
    current.card("a");
    log("session-1.jsonl", test::LogWriter().card("a"));
    log("session-2.jsonl", current);
    EXPECT_EQ(rows(drops(answers)), "a#0 2/2; ");

    // The same file grows by one run, and the cached count must follow it to three.
    current.card("a"); // the session goes on: the same file grows
    log("session-2.jsonl", current);
    EXPECT_EQ(rows(drops(answers)), "a#0 3/3; ");

    // Rewritten to the same length: "b" for "a", so those runs no longer count.
    QByteArray rewritten = current.bytes;
    rewritten.replace("\"a\"", "\"b\"");
    ASSERT_EQ(rewritten.size(), current.bytes.size());
    // The rewritten file keeps its byte length, so only its later modification time, set below,
    // tells it apart from the cached one.
    log("session-2.jsonl", test::LogWriter().raw(rewritten.chopped(1)));
    {
        // File times tick coarsely; an edit made later carries a later time.
        QFile file(folder() + "/session-2.jsonl");
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(60),
                                     QFileDevice::FileModificationTime));
    }
    EXPECT_EQ(rows(drops(answers)), "");

    ASSERT_TRUE(QFile::remove(folder() + "/session-2.jsonl"));
    log("session-3.jsonl", test::LogWriter().card("a"));
    EXPECT_EQ(rows(drops(answers)), "a#0 2/2; ");
    // After the removal the cache holds entries for session-1 and session-3 only.
    EXPECT_EQ(cache.size(), 2) << "a deleted log is forgotten";

    // warm fills a new cache from the folder ahead of time and gives the same rows as one filled
    // on demand.
    LogRunsCache warmed;
    warmed.warm(folder());
    EXPECT_EQ(warmed.size(), 2);
    EXPECT_EQ(rows(Debrief::chronicDrops(answers, folder(), 2, warmed)), "a#0 2/2; ");
}

// The cues come out lower-cased with the final question mark dropped, as the "Kubernetes?" case
// shows. An empty line gives an empty cue.
TEST(SuggestedCue, TheShortestSpanHoldingTheWordsThatSetTheQuestionApart) {
    const struct {
        const char* line;
        const char* cue;
    } cases[] = {
        {"Tell me about a time something broke in production and you had to fix it.",
         "broke in production"},
        {"So what compensation are you hoping for?", "compensation are you hoping"},
        {"How soon could you join us?", "soon could you join"},
        {"Kubernetes?", "kubernetes"},
        {"Tell me about it, could you?", "tell me about it"}, // nothing but the frame
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Debrief::suggestedCue(QString::fromUtf8(c.line)), QString::fromUtf8(c.cue))
            << c.line;
}
