// The report document to the byte, its atomic write, and which report "Open Last Debrief"
// opens.
#include "records/Debrief.h"
#include "records/LastDebrief.h"
#include "records/SessionLog.h"

#include "FakeFileOpener.h"
#include "LogWriter.h"
#include "support/TempHome.h"
#include "support/TinyDisk.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace quillet;

namespace {

const QByteArray kHead = "<meta charset=\"utf-8\"><title>Debrief — ";
// The style sheet follows the title; what it holds is checked by drawing the page
// (DebriefRenderTest).
const QByteArray kStyleOpens = "</title>\n<style>\n";

// The question and a beat text hold '<' and '&', so every place they reach the page shows whether
// they were escaped. "why" has two beats and "fail" has one.
const QList<Answer> kAnswers = {
    {"why", "Why <us>?", {"why"}, {{"Mission & values", {"mission"}}, {"Product", {"product"}}}},
    {"fail", "A failure", {"fail"}, {{"What broke", {"broke"}}}},
};

// Each test gets a fresh TempHome. The logs and debriefs folders under it come into being only
// when something is written there.
class DebriefReport : public testing::Test {
protected:
    QString logs() const { return home.file("logs"); }
    QString debriefs() const { return home.file("debriefs"); }
    DebriefFolders folders() const { return {logs(), debriefs()}; }
    // Writes the builder's bytes under the logs folder and returns the full path for writeReport.
    QString writeLog(const QString& name, const test::LogWriter& log) const {
        const QString path = logs() + "/" + name;
        test::writeFile(path, log.bytes);
        return path;
    }
    test::TempHome home;
};

} // namespace

// One full report is checked piece by piece. The earlier session surfaced "why" with nothing said,
// and this one says beat 0. So over two runs Product is unsaid 2 of 2 and Mission 1 of 2, and the
// chronic rows list the worse rate first.
TEST_F(DebriefReport, WholeDocumentWithEveryTextEscaped) {
    // Only the earlier file's name and content matter here; it gives the chronic section its
    // second run.
    writeLog("session-20260201-090000.jsonl", test::LogWriter().card("why"));
    test::LogWriter log;
    // "gone" is in no bank entry: its question badge shows the raw id, yet the card still counts
    // toward "2 cards". It gets no coverage block. wait(75) sets the 1m 15s duration, one dropped
    // record is the "1 noise line", and two warnings give "2 headphone warnings".
    log.card("why")
        .them("Why do you want <b>this</b> job & role?", "why")
        .me("our mission", "why", QList<int>{0})
        .them("What's your salary?")
        .them("Tell me about Kafka", "gone")
        .card("gone")
        .kind("dropped")
        .kind("warning")
        .wait(75)
        .kind("warning");
    const QString path = writeLog("session-20260301-100000.jsonl", log);

    const std::optional<QString> report = Debrief::writeReport(path, kAnswers, folders());
    // The report goes to the debriefs folder under the log's base name, with .html in place of
    // .jsonl.
    ASSERT_EQ(report, debriefs() + "/session-20260301-100000.html");
    const std::string document = QString::fromUtf8(test::readFile(*report)).toStdString();
    const auto expectPart = [&document](const QByteArray& part) {
        EXPECT_NE(document.find(part.toStdString()), std::string::npos)
            << part.constData() << "\nin\n"
            << document;
    };
    // rfind with a start position of 0 can only match at 0, so this is a starts-with check on the
    // head, the escaped title and the opening of the style sheet.
    EXPECT_EQ(document.rfind((kHead + "session-20260301-100000" + kStyleOpens).toStdString(), 0),
              0u);
    expectPart("<h1>Session debrief <span class=\"dim\">· 1m 15s · 2 cards</span></h1>");
    expectPart("<h2>QUESTIONS HEARD</h2>"
               "<div class=q>Why do you want &lt;b&gt;this&lt;/b&gt; job &amp; role?<span "
               "class=badge>Why &lt;us&gt;?</span></div>"
               "<div class=q>What's your salary?<span class='badge none'>no match</span></div>"
               "<div class=q>Tell me about Kafka<span class=badge>gone</span></div>"
               "<h2>COVERAGE</h2>"
               "<div class=q><b>Why &lt;us&gt;?</b> — 1/2<br>"
               "<span class=hit>✓ Mission &amp; values</span><br>"
               "<span class=miss>○ Product</span><br></div>");
    expectPart("<h2>CHRONICALLY DROPPED (ALL SESSIONS)</h2>"
               "<div class=q><span class=miss>Product</span> <span class=dim>— unsaid in 2 of 2 "
               "runs (Why &lt;us&gt;?)</span></div>"
               "<div class=q><span class=miss>Mission &amp; values</span> <span class=dim>— "
               "unsaid in 1 of 2 runs (Why &lt;us&gt;?)</span></div>");
    // The footer is the last thing in the document, with a singular "line" for one and a plural
    // "warnings" for two.
    EXPECT_TRUE(document.ends_with("<p class=dim>1 noise line filtered · 2 headphone warnings</p>"))
        << document;
    // Every interviewer text is escaped in the timeline and the transcript too.
    EXPECT_EQ(document.find("<b>this</b>"), std::string::npos);
}

// A single record makes a zero-length session with "1 card" in the singular. Because no chronic
// rows are passed, the document ends with the footer right after coverage, with no chronic heading
// at all.
TEST_F(DebriefReport, SparseSessionsUseTheEmptyTexts) {
    const Debrief::SessionData oneCard =
        Debrief::summarize({{QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC),
                             "card",
                             {},
                             {},
                             "fail",
                             {},
                             "manual",
                             {},
                             {}}});
    const QByteArray document = Debrief::reportDocument("n", oneCard, kAnswers, {});
    EXPECT_TRUE(
        document.contains("<h1>Session debrief <span class=\"dim\">· 0m 0s · 1 card</span></h1>"))
        << document.constData();
    EXPECT_TRUE(document.endsWith(
        "<h2>QUESTIONS HEARD</h2><p class=dim>No interviewer lines this session.</p>"
        "<h2>COVERAGE</h2><div class=q><b>A failure</b> — 0/1<br><span class=miss>○ What "
        "broke</span><br></div>"
        "<p class=dim>0 noise lines filtered · 0 headphone warnings</p>"))
        << document.constData();

    Debrief::SessionData nothing;
    // A default SessionData has no runs, so coverage shows its empty text.
    EXPECT_TRUE(Debrief::reportDocument("n", nothing, kAnswers, {})
                    .contains("<h2>COVERAGE</h2><p class=dim>No cards surfaced.</p><p class=dim>"));
    // The "gone" run has no bank entry and is skipped. With an empty bank every run is skipped, so
    // the coverage heading is followed directly by the footer.
    Debrief::SessionData unknownCards;
    unknownCards.runs = {{"gone", {0}}, {"why", {0, 1, 7}}};
    EXPECT_TRUE(Debrief::reportDocument("n", unknownCards, {}, {})
                    .contains("<h2>COVERAGE</h2><p class=dim>0 noise"));
    // Beats the bank no longer has do not count as said.
    EXPECT_TRUE(
        Debrief::reportDocument("n", unknownCards, kAnswers, {}).contains("?</b> — 2/2<br>"));
}

// Ten rows are given, all at 2 of 2. Only the first eight in list order (beat 0 to beat 7) appear.
TEST_F(DebriefReport, ShowsAtMostEightChronicRows) {
    QList<Debrief::BeatHitRate> chronic;
    for (int i = 0; i < 10; ++i)
        chronic.append({"why", i, "beat " + QString::number(i), 2, 2});
    const QByteArray document = Debrief::reportDocument("n", {}, kAnswers, chronic);
    EXPECT_EQ(document.count("unsaid in 2 of 2 runs (Why &lt;us&gt;?)"), 8);
    EXPECT_TRUE(document.contains(">beat 7<"));
    EXPECT_FALSE(document.contains(">beat 8<"));
}

TEST_F(DebriefReport, TheLogNameCannotInjectMarkup) {
    // The log name lands in the title, so its '<' and '&' must be escaped there just like record
    // texts.
    const QByteArray document = Debrief::reportDocument("a</title><script>x&y", {}, {}, {});
    EXPECT_TRUE(document.startsWith(kHead + "a&lt;/title&gt;&lt;script&gt;x&amp;y" + kStyleOpens));
}

// A log with no decodable line and a log that does not exist both yield nullopt, and the debriefs
// folder is never created, so nothing is made when there is nothing to report.
TEST_F(DebriefReport, NothingToReportWritesNothing) {
    const QString garbage = writeLog("session-1.jsonl", test::LogWriter().raw("not a record"));
    EXPECT_EQ(Debrief::writeReport(garbage, kAnswers, folders()), std::nullopt);
    EXPECT_EQ(Debrief::writeReport(logs() + "/missing.jsonl", kAnswers, folders()), std::nullopt);
    EXPECT_FALSE(QDir(debriefs()).exists());
}

// A stale report of the same name is replaced by the new content.
TEST_F(DebriefReport, RewritesAnEarlierReportAndLeavesNothingHalfWritten) {
    test::LogWriter log;
    log.card("why");
    const QString path = writeLog("session-2.jsonl", log);
    test::writeFile(debriefs() + "/session-2.html", "old report");
    ASSERT_TRUE(Debrief::writeReport(path, kAnswers, folders()));
    EXPECT_TRUE(test::readFile(debriefs() + "/session-2.html").contains("1 card</span>"));

    // The target is a folder: the write fails, and no temporary file stays behind.
    const QString blocked = writeLog("session-3.jsonl", log);
    // A folder at the report's path cannot be replaced by a file. The listing includes hidden
    // entries so that a leftover temporary file would show up in it.
    ASSERT_TRUE(QDir().mkpath(debriefs() + "/session-3.html"));
    EXPECT_EQ(Debrief::writeReport(blocked, kAnswers, folders()), std::nullopt);
    EXPECT_EQ(QDir(debriefs()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({"session-2.html", "session-3.html"}));

    // The debriefs folder cannot be created.
    test::writeFile(home.file("file"), "");
    EXPECT_EQ(Debrief::writeReport(path, kAnswers, {logs(), home.file("file/debriefs")}),
              std::nullopt);
}

TEST_F(DebriefReport, OpenLastDebriefPrefersTheCurrentSessionWithEnoughLines) {
    writeLog("session-20000101-000000.jsonl", test::LogWriter().card("why"));
    writeLog("session-99991231-235959.jsonl", test::LogWriter().card("fail"));
    test::writeFile(logs() + "/zzz.txt", "not a log");
    // The clock is injected, so the current session's log name is fixed and lies between the two
    // stamped names above.
    SessionLog current(logs(), [] { return QDateTime(QDate(2026, 5, 5), QTime(12, 0), Qt::UTC); });
    test::FakeFileOpener opener;

    // No record yet: no current file, so the newest log in the folder.
    EXPECT_EQ(openLastDebrief(&current, 10, kAnswers, folders(), opener),
              debriefs() + "/session-99991231-235959.html");

    current.card("why", "cue"); // queued; flushed by openLastDebrief before reading
    EXPECT_EQ(openLastDebrief(&current, 3, kAnswers, folders(), opener),
              debriefs() + "/session-99991231-235959.html")
        << "three lines are too few for the current session";
    const QString currentReport =
        debriefs() + "/" + QFileInfo(current.fileURL()).completeBaseName() + ".html";
    // With a threshold of four, the current log qualifies; its report is written from the flushed
    // card and opened.
    EXPECT_EQ(openLastDebrief(&current, 4, kAnswers, folders(), opener), currentReport);
    EXPECT_TRUE(test::readFile(currentReport).contains("<b>Why &lt;us&gt;?</b>"));
    // With no current session the newest log wins again.
    EXPECT_EQ(openLastDebrief(nullptr, 4, kAnswers, folders(), opener),
              debriefs() + "/session-99991231-235959.html");
    // The fake opener records every open in order, so the fallbacks show up here as well as their
    // returned paths.
    EXPECT_EQ(opener.opened,
              QStringList({debriefs() + "/session-99991231-235959.html",
                           debriefs() + "/session-99991231-235959.html", currentReport,
                           debriefs() + "/session-99991231-235959.html"}));
}

// Before the first session there is no log at all: the user is told so, with the way to get
// one. A log that holds nothing readable is passed over silently.
TEST_F(DebriefReport, OpenLastDebriefWithNothingToReportOpensNothing) {
    test::FakeFileOpener opener;
    SessionLog unused(logs(), [] { return QDateTime(QDate(2026, 5, 5), QTime(12, 0), Qt::UTC); });
    // why receives the text meant for the user; stdout is captured to prove that no diagnostic is
    // printed as well.
    QString why;
    testing::internal::CaptureStdout();
    EXPECT_EQ(openLastDebrief(&unused, 10, kAnswers, folders(), opener, &why), std::nullopt);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "no fault to diagnose";
    EXPECT_EQ(why, "No sessions yet — choose Start Listening to record one; Open Last Debrief "
                   "then shows its debrief.");
    EXPECT_EQ(why, noSessionsYet());

    // An unreadable log counts as a session, so the no-sessions text is not given, yet there is
    // nothing to open.
    writeLog("session-1.jsonl", test::LogWriter().raw("garbage"));
    why.clear();
    EXPECT_EQ(openLastDebrief(nullptr, 10, kAnswers, folders(), opener, &why), std::nullopt);
    EXPECT_EQ(why, "");
    EXPECT_TRUE(opener.opened.isEmpty());
}

// Needs a small separate disk. Where onTinyDisk cannot provide one, the test returns early and
// passes without checking anything.
TEST_F(DebriefReport, ThePartialLogOfAFailedSessionIsReportedAsPartial) {
    QString disk;
    if (!test::onTinyDisk(16, disk))
        return;
    SessionLog log(disk, [] { return QDateTime(QDate(2026, 5, 5), QTime(12, 0), Qt::UTC); });
    log.card("why", "cue");
    log.flush();
    // The card is flushed before the disk fills, so the log holds one readable record. The
    // 6000-character dropped line cannot be written, and the log disables itself.
    test::fillDisk(disk);
    testing::internal::CaptureStdout();
    log.dropped(Speaker::them, QString(6000, QLatin1Char('x')));
    log.flush();
    // Reading the capture only discards the message printed when the log fails.
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(log.isDisabled());

    test::FakeFileOpener opener;
    // The report goes to debriefs under the temporary home, not onto the full disk, so it can
    // still be written.
    const std::optional<QString> report =
        openSessionDebrief(log, kAnswers, {disk, debriefs()}, opener);
    ASSERT_TRUE(report);
    EXPECT_TRUE(test::readFile(*report).contains(
        "<p class=incomplete style=\"color:#ff453a\">Incomplete: the session log stopped taking "
        "records (No space left on device), so this report covers only the part of the session "
        "that was recorded.</p>"));

    // Made later from the log alone, the report still says so (the reason itself may not
    // have fitted on the disk, the marker file did).
    const std::optional<QString> later =
        Debrief::writeReport(log.fileURL(), kAnswers, {disk, debriefs()});
    ASSERT_TRUE(later);
    EXPECT_TRUE(
        test::readFile(*later).contains("Incomplete: the session log stopped taking records ("));

    // A whole log has no such line.
    const QString whole = writeLog("session-1.jsonl", test::LogWriter().card("why"));
    EXPECT_FALSE(
        test::readFile(*Debrief::writeReport(whole, kAnswers, folders())).contains("Incomplete"));
}

// Logs and debriefs on one full disk: no report can be written, and that is said, with what to
// do, instead of nothing at all.
TEST_F(DebriefReport, AReportThatCannotBeWrittenIsSaidToBeMissing) {
    // Logs and debriefs share the tiny disk this time.
    QString disk;
    if (!test::onTinyDisk(16, disk))
        return;
    const DebriefFolders full{disk + "/logs", disk + "/debriefs"};
    SessionLog log(full.logs, [] { return QDateTime(QDate(2026, 5, 5), QTime(12, 0), Qt::UTC); });
    // Four cards give the log the four lines the later openLastDebrief call needs for it to count
    // as current.
    for (int i = 0; i < 4; ++i)
        log.card("why", QStringLiteral("cue %1").arg(i));
    log.flush();
    // The debriefs folder is made before the disk fills, so only writing the report itself fails.
    QDir().mkpath(full.debriefs);
    test::fillDisk(disk);

    test::FakeFileOpener opener;
    QString why;
    testing::internal::CaptureStdout();
    EXPECT_EQ(openSessionDebrief(log, kAnswers, full, opener, &why), std::nullopt);
    const std::string out = testing::internal::GetCapturedStdout();
    // why carries the system's error text and what to do about it, while stdout gets a line tagged
    // [Debrief].
    EXPECT_TRUE(why.contains("No space left on device")) << why.toStdString();
    EXPECT_TRUE(why.contains("free some space")) << why.toStdString();
    EXPECT_NE(out.find("[Debrief] The debrief could not be written"), std::string::npos) << out;
    EXPECT_TRUE(opener.opened.isEmpty());

    // "Open Last Debrief" says the same.
    why.clear();
    testing::internal::CaptureStdout();
    EXPECT_EQ(openLastDebrief(&log, 4, kAnswers, full, opener, &why), std::nullopt);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(why.contains("No space left on device")) << why.toStdString();
}
