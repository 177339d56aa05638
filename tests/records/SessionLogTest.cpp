/*
 * Tests encodeRecordLine's exact bytes and SessionLog, which creates its folder and a per-run
 * .jsonl file only when the first record arrives. It covers file naming in local time, ordering,
 * writing on destruction, distinct names for runs in the same second, and disabling after a
 * failure. On a failure it prints one stdout line and calls the failure handler once. It later
 * resumes into the same file with a gap record and an incomplete marker. Tests that need a tiny
 * disk return early when test::onTinyDisk cannot provide one.
 */
#include "records/SessionLog.h"
#include "support/TempHome.h"
#include "support/TinyDisk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/resource.h>

using namespace quillet;

namespace {

// The 750 ms fraction lets the tests see that the encoder writes 09:30:05Z.
const QDateTime kStart =
    QDateTime::fromString(QStringLiteral("2026-12-12T09:30:05.750Z"), Qt::ISODate);

// Stamps the record `secondsAfterStart` whole seconds after kStart, keeping its fraction.
SessionRecord record(const char* kind, int secondsAfterStart = 0) {
    SessionRecord r;
    r.ts = kStart.addSecs(secondsAfterStart);
    r.kind = QString::fromLatin1(kind);
    return r;
}

// Only .jsonl files, sorted by name.
QStringList logFiles(const QString& dir) {
    return QDir(dir).entryList({QStringLiteral("*.jsonl")}, QDir::Files, QDir::Name);
}

} // namespace

TEST(SessionRecordEncoding, WritesTheExactByteFormat) {
    struct Case {
        const char* name;
        SessionRecord record;
        const char* line;
    };
    SessionRecord full = record("line");
    full.who = QStringLiteral("me");
    full.text = QStringLiteral("a/b \"q\" \\ é ✓\n\t\x01");
    full.answer = QStringLiteral("prod");
    full.newlyCovered = QList<int>{0, 2};
    full.via = QStringLiteral("cue");
    full.beat = 3;
    full.covered = false;
    SessionRecord meWithCard = record("line");
    meWithCard.who = QStringLiteral("me");
    meWithCard.text = QStringLiteral("nothing ticked");
    meWithCard.answer = QStringLiteral("a");
    meWithCard.newlyCovered = QList<int>{};
    SessionRecord loneSurrogate = record("warning");
    // A high surrogate with no low partner cannot be encoded to UTF-8 as is.
    loneSurrogate.text = QString(QChar(0xD800)) + QStringLiteral("x");
    const Case cases[] = {
        {"all fields, keys sorted, slash and non-ASCII unescaped, fraction dropped", full,
         "{\"answer\":\"prod\",\"beat\":3,\"covered\":false,\"kind\":\"line\",\"newlyCovered\":[0,"
         "2],"
         "\"text\":\"a/b \\\"q\\\" \\\\ é "
         "✓\\n\\t\\u0001\",\"ts\":\"2026-12-12T09:30:05Z\",\"via\":\"cue\","
         "\"who\":\"me\"}\n"},
        {"empty newlyCovered stays present", meWithCard,
         "{\"answer\":\"a\",\"kind\":\"line\",\"newlyCovered\":[],\"text\":\"nothing ticked\","
         "\"ts\":\"2026-12-12T09:30:05Z\",\"who\":\"me\"}\n"},
        {"absent fields omitted", record("card"),
         "{\"kind\":\"card\",\"ts\":\"2026-12-12T09:30:05Z\"}\n"},
        {"a lone surrogate becomes U+FFFD, never invalid UTF-8", loneSurrogate,
         "{\"kind\":\"warning\",\"text\":\"\xEF\xBF\xBDx\",\"ts\":\"2026-12-12T09:30:05Z\"}\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(encodeRecordLine(c.record), QByteArray(c.line)) << c.name;
}

// With nothing written, neither flush nor destruction creates the folder.
TEST(SessionLog, NothingLoggedLeavesNoFolderAndNoFile) {
    test::TempHome home;
    const QString dir = home.file("logs");
    {
        SessionLog log(dir);
        log.flush();
        EXPECT_TRUE(log.fileURL().isEmpty());
    }
    EXPECT_FALSE(QDir(dir).exists());
}

TEST(SessionLog, FirstRecordNamesTheFileInLocalTimeAndOrderIsKept) {
    // In Tokyo the first record's 09:30:05 UTC is 18:30:05 local time, which gives the name suffix
    // 183005 with the fraction dropped.
    qputenv("TZ", "Asia/Tokyo"); // UTC+9, no daylight saving
    test::TempHome home;
    const QString dir = home.file("nested/logs");
    SessionLog log(dir);
    EXPECT_EQ(log.queueLabel(), "app.quillet.sessionlog");
    QByteArray expected;
    for (int i = 0; i < 500; ++i) {
        SessionRecord r = record("line", i);
        r.text = QString::number(i);
        expected += encodeRecordLine(r);
        log.write(r);
    }
    log.flush();
    // The nested folder did not exist; the first write created both levels.
    EXPECT_EQ(log.fileURL(), dir + QStringLiteral("/session-20261212-183005.jsonl"));
    EXPECT_EQ(test::readFile(log.fileURL()), expected);
    qunsetenv("TZ");
}

TEST(SessionLog, RecordsSubmittedBeforeDestructionReachTheFile) {
    test::TempHome home;
    QString file;
    {
        SessionLog log(home.file("logs"));
        for (int i = 0; i < 200; ++i)
            log.write(record("line", i));
        log.card(QStringLiteral("a"), QStringLiteral("manual"));
        log.dropped(Speaker::them, QStringLiteral("thanks for watching"));
    } // no flush: destruction alone must write everything
    const QStringList files = logFiles(home.file("logs"));
    ASSERT_EQ(files.size(), 1);
    const QList<QByteArray> lines = test::readFile(home.file("logs/" + files[0])).split('\n');
    // The record count is 200 + card + dropped = 202, and split gives one more empty piece after
    // the final line feed.
    ASSERT_EQ(lines.size(), 203); // 202 records and the empty piece after the last line feed
    EXPECT_TRUE(lines[200].contains("\"kind\":\"card\",\"ts\""));
    // The dropped line's keys are sorted, so `who` is last, with the speaker written as "them".
    EXPECT_TRUE(lines[201].contains("\"kind\":\"dropped\",\"text\":\"thanks for watching\""));
    EXPECT_TRUE(lines[201].endsWith("\"who\":\"them\"}"));
}

TEST(SessionLog, TwoRunsInTheSameSecondKeepBothFiles) {
    test::TempHome home;
    const QString dir = home.file("logs");
    QStringList urls;
    // All three runs log the same kStart second, so the file names must differ by more than the
    // time.
    for (int run = 0; run < 3; ++run) {
        SessionLog log(dir);
        SessionRecord r = record("line");
        r.text = QStringLiteral("run %1").arg(run);
        log.write(r);
        log.flush();
        urls << log.fileURL();
    }
    EXPECT_EQ(urls.size(), 3);
    EXPECT_EQ(QSet<QString>(urls.begin(), urls.end()).size(), 3);
    for (int run = 0; run < 3; ++run)
        EXPECT_TRUE(test::readFile(urls[run]).contains(QStringLiteral("run %1").arg(run).toUtf8()));
    // Newest-first by name still puts the latest run first.
    QStringList byName = logFiles(dir);
    // Sorting names in descending order must put the last run first, so a name made unique after a
    // collision has to sort after the earlier ones.
    std::sort(byName.begin(), byName.end(), std::greater<>());
    EXPECT_TRUE(urls.last().endsWith(byName.first()));
}

TEST(SessionLog, AFolderThatCannotBeCreatedDisablesLoggingOnce) {
    test::TempHome home;
    // A plain file at "blocker" makes blocker/logs impossible to create.
    test::writeFile(home.file("blocker"), "a file where the folder should be");
    SessionLog log(home.file("blocker/logs"));
    testing::internal::CaptureStdout();
    log.write(record("line"));
    log.write(record("line", 1));
    log.flush();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(log.isDisabled());
    EXPECT_TRUE(log.fileURL().isEmpty());
    EXPECT_EQ(out.rfind("[SessionLog] disabled: ", 0), 0u) << out;
    // Two failed records still produce exactly one line.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
}

TEST(SessionLog, AFailedWriteKeepsTheFileAndResumesWithAGapOnceTheCauseIsGone) {
    test::TempHome home;
    SessionLog log(home.file("logs"));
    log.write(record("line"));
    log.flush();
    const QString url = log.fileURL();
    ASSERT_FALSE(url.isEmpty());
    // A full disk, as far as this process can tell: writes past 1 byte fail with EFBIG.
    rlimit previous{};
    getrlimit(RLIMIT_FSIZE, &previous);
    // Ignoring SIGXFSZ makes an oversized write fail with EFBIG instead of ending the process.
    signal(SIGXFSZ, SIG_IGN);
    rlimit tiny{1, previous.rlim_max};
    setrlimit(RLIMIT_FSIZE, &tiny); // (stdout is not captured: its file would hit the limit too)
    log.write(record("line", 1));
    log.flush();
    EXPECT_TRUE(log.isDisabled());
    // Only the record from before the limit is in the file.
    EXPECT_EQ(test::readFile(url).count('\n'), 1);
    setrlimit(RLIMIT_FSIZE, &previous);
    testing::internal::CaptureStdout();
    log.write(record("line", 2)); // the cause is gone: the gap is noted, then the record
    log.flush();
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(log.isDisabled());
    EXPECT_EQ(log.fileURL(), url);
    const QList<QByteArray> lines = test::readFile(url).trimmed().split('\n');
    ASSERT_EQ(lines.size(), 3);
    // The gap record comes between the old line and the resumed one.
    EXPECT_EQ(decodeRecordLine(lines[1])->kind, "gap");
    EXPECT_EQ(lines[2] + '\n', encodeRecordLine(record("line", 2)));
}

TEST(SessionLog, AFullDiskFreedMidSessionResumesAndTheGapIsNoted) {
    QString disk;
    if (!test::onTinyDisk(16, disk))
        return;
    SessionLog log(disk);
    QStringList failed, resumed;
    log.setFailureHandler([&](const QString& reason) { failed.append(reason); });
    log.setResumeHandler([&](const QString& gap) { resumed.append(gap); });
    // A first record of one whole page: once the disk is full, no byte fits anywhere.
    SessionRecord first = record("line");
    first.text = QString();
    // The padding is measured with empty text: 4096 minus that line's length in x characters,
    // which need no escaping, makes the encoded line exactly 4096 bytes.
    first.text = QString(4096 - encodeRecordLine(first).size(), QLatin1Char('x'));
    log.write(first);
    log.flush();
    ASSERT_EQ(QFileInfo(log.fileURL()).size(), 4096);
    const QString filler = test::fillDisk(disk);
    testing::internal::CaptureStdout();
    log.write(record("line", 1));
    log.write(record("line", 2)); // tried again, and lost again, without a word
    log.flush();
    // A retry while the disk is still full fails again without reporting a second failure or a
    // resume.
    log.retry();
    log.flush();
    EXPECT_EQ(failed, QStringList{"No space left on device"});
    EXPECT_TRUE(resumed.isEmpty());

    ASSERT_TRUE(QFile::remove(filler)); // space is freed while the session goes on
    // After space is freed, retry alone resumes, before any new record is written.
    log.retry();                        // as the timer does: no record needed to resume
    log.write(record("line", 3));
    log.flush();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(log.isDisabled());
    ASSERT_EQ(resumed.size(), 1);
    // The gap text names the cause and counts the lost records, here records 1 and 2.
    EXPECT_TRUE(resumed[0].startsWith("No space left on device; 2 records lost from "))
        << resumed[0].toStdString();
    // After resuming, disabledReason holds the gap text rather than the bare cause.
    EXPECT_EQ(log.disabledReason(), resumed[0]);
    EXPECT_NE(out.find("[SessionLog] resumed: "), std::string::npos) << out;

    const QList<QByteArray> lines = test::readFile(log.fileURL()).trimmed().split('\n');
    ASSERT_EQ(lines.size(), 3);
    const std::optional<SessionRecord> gap = decodeRecordLine(lines[1]);
    ASSERT_TRUE(gap);
    EXPECT_EQ(gap->kind, "gap");
    EXPECT_EQ(gap->text, resumed[0]);
    EXPECT_EQ(lines[2] + '\n', encodeRecordLine(record("line", 3)));
    // The debrief made from this file later still knows what it misses.
    EXPECT_EQ(test::readFile(SessionLog::incompleteMarker(log.fileURL())), resumed[0].toUtf8());
}

TEST(SessionLog, AFullDiskCutsNoRecordInHalfAndNamesTheCause) {
    QString disk;
    if (!test::onTinyDisk(16, disk))
        return;
    SessionLog log(disk);
    QString reported;
    log.setFailureHandler([&reported](const QString& reason) { reported = reason; });
    log.write(record("line"));
    log.flush();
    test::fillDisk(disk);
    SessionRecord big = record("line", 1);
    // 6000 characters are more than the rest of the file's current 4096-byte page can hold.
    big.text = QString(6000, QLatin1Char('x')); // more than the rest of the file's page
    testing::internal::CaptureStdout();
    log.write(big);
    SessionRecord big2 = record("line", 2); // tried again, and no more room for it either
    big2.text = big.text;
    log.write(big2);
    log.flush();
    const std::string out = testing::internal::GetCapturedStdout();
    // Two failed records, yet one stdout line and no half-written line in the file.
    EXPECT_EQ(out, "[SessionLog] disabled: No space left on device\n");
    EXPECT_EQ(reported, "No space left on device");
    EXPECT_TRUE(log.isDisabled());
    const QByteArray written = test::readFile(log.fileURL());
    EXPECT_EQ(written, encodeRecordLine(record("line"))) << "whole records only";
}

TEST(SessionLog, ALogsFolderDeletedMidSessionIsMadeAgainWithEveryRecord) {
    test::TempHome home;
    const QString folder = home.file("logs");
    SessionLog log(folder);
    log.write(record("line"));
    log.write(record("card", 1));
    log.flush();
    const QString url = log.fileURL();
    ASSERT_TRUE(QDir(folder).removeRecursively());
    testing::internal::CaptureStdout();
    log.write(record("line", 2));
    log.flush();
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(log.isDisabled());
    EXPECT_EQ(log.fileURL(), url);
    // The re-created file at the same path holds the two earlier records as well, so the log must
    // be able to write them again.
    EXPECT_EQ(test::readFile(url), encodeRecordLine(record("line")) +
                                       encodeRecordLine(record("card", 1)) +
                                       encodeRecordLine(record("line", 2)));
}

TEST(SessionLog, AReadOnlyLogsFolderIsReportedToTheFailureHandler) {
    QString disk;
    // The third argument asks for a read-only tiny disk.
    if (!test::onTinyDisk(16, disk, true))
        return;
    SessionLog log(disk);
    QStringList reported;
    log.setFailureHandler([&reported](const QString& reason) { reported.append(reason); });
    testing::internal::CaptureStdout();
    log.write(record("line"));
    log.write(record("line", 1));
    log.flush();
    testing::internal::GetCapturedStdout();
    // Two failed records report the cause once; no file name is ever set.
    EXPECT_EQ(reported, QStringList{"Read-only file system"}) << "once";
    EXPECT_EQ(log.disabledReason(), "Read-only file system");
    EXPECT_TRUE(log.fileURL().isEmpty());
}
