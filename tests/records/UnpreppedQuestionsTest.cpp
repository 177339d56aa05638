/*
 * Tests UnpreppedQuestions, which appends one JSON line of text and whole-second UTC time per
 * captured question and loads entries newest first, skipping lines it cannot read. Without a path
 * it uses ProductFolder::unpreppedFile under the TempHome. The tests cover escaping, ordering by
 * time rather than file order, clearing, a full disk and a line cut short by a crash.
 */
#include "records/UnpreppedQuestions.h"

#include "core/ProductFolder.h"
#include "support/TempHome.h"
#include "support/TinyDisk.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace quillet;
using UnpreppedQuestions::Entry;

namespace {

// Whole-second UTC times, so an entry's time survives the written form.
QDateTime at(int second) {
    return QDateTime(QDate(2026, 4, 1), QTime(9, 0, second), Qt::UTC);
}

} // namespace

TEST(UnpreppedQuestions, NoFileLoadsEmptyAndClearsQuietly) {
    test::TempHome home;
    EXPECT_TRUE(UnpreppedQuestions::load().isEmpty());
    UnpreppedQuestions::clear();
    EXPECT_FALSE(QFile::exists(ProductFolder::unpreppedFile()));
}

TEST(UnpreppedQuestions, AppendsOneEscapedLinePerCaptureAndReadsThemBackNewestFirst) {
    test::TempHome home;
    const QString file = home.file("nested/unprepped.jsonl");
    // The parent folder does not exist yet; append creates it. Unlike the session log, this writer
    // escapes slash as \/.
    UnpreppedQuestions::append("CI/CD, \"really\"?\nand then", at(1), file);
    UnpreppedQuestions::append("second — ü", at(3), file);
    UnpreppedQuestions::append("third", at(2), file);
    EXPECT_EQ(test::readFile(file),
              "{\"text\":\"CI\\/CD, \\\"really\\\"?\\nand then\",\"ts\":\"2026-04-01T09:00:01Z\"}\n"
              "{\"text\":\"second — ü\",\"ts\":\"2026-04-01T09:00:03Z\"}\n"
              "{\"text\":\"third\",\"ts\":\"2026-04-01T09:00:02Z\"}\n");
    // Loading sorts by time, not file order: second (at 3), third (at 2), first (at 1).
    EXPECT_EQ(
        UnpreppedQuestions::load(file),
        QList<Entry>(
            {{at(3), "second — ü"}, {at(2), "third"}, {at(1), "CI/CD, \"really\"?\nand then"}}));
    UnpreppedQuestions::clear(file);
    EXPECT_FALSE(QFile::exists(file));
}

TEST(UnpreppedQuestions, SkipsDamagedLinesAndReadsBothSlashForms) {
    test::TempHome home;
    const QString file = ProductFolder::unpreppedFile();
    test::writeFile(file, "{\"ts\":\"2026-04-01T09:00:01Z\",\"text\":\"a\\/b\"}\n"
                          "garbage\n"
                          "{\"ts\":\"2026-04-01 09:00:02\",\"text\":\"bad time\"}\n"
                          "{\"ts\":\"2026-04-01T09:00:02Z\"}\n"
                          "\n"
                          "{\"text\":\"a/b\",\"ts\":\"2026-04-01T09:00:02Z\"}");
    // Garbage, a space-separated time, a missing text and an empty line are skipped, and both
    // slash forms decode to a/b.
    EXPECT_EQ(UnpreppedQuestions::load(), QList<Entry>({{at(2), "a/b"}, {at(1), "a/b"}}));
}

TEST(UnpreppedQuestions, CapturesOfOneSecondListLatestFirst) {
    test::TempHome home;
    UnpreppedQuestions::append("first");
    UnpreppedQuestions::append("second");
    UnpreppedQuestions::append("third");
    const QList<Entry> entries = UnpreppedQuestions::load();
    ASSERT_EQ(entries.size(), 3);
    // Whole-second stamps: whether or not the clock ticked between the appends, the last
    // capture comes first.
    EXPECT_EQ(entries[0].text, "third");
    // Equal timestamps keep the later append first.
    EXPECT_EQ(entries[1].text, "second");
    EXPECT_EQ(entries[2].text, "first");
}

TEST(UnpreppedQuestions, ACaptureThatDoesNotFitLeavesWholeLinesForTheNextOne) {
    QString disk;
    if (!test::onTinyDisk(16, disk))
        return;
    const QString file = QDir(disk).filePath("unprepped.jsonl");
    ASSERT_TRUE(UnpreppedQuestions::append("What is your weakness?", at(1), file));
    const QString filler = test::fillDisk(disk);
    testing::internal::CaptureStdout();
    // The failed append returns false, prints one line, and leaves the file ending in a line feed.
    EXPECT_FALSE(UnpreppedQuestions::append(QString(6000, QLatin1Char('w')), at(2), file));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[UnpreppedQuestions] not saved: No space left on device\n");
    EXPECT_TRUE(test::readFile(file).endsWith('\n'));

    QFile::remove(filler);
    ASSERT_TRUE(UnpreppedQuestions::append("Why us?", at(3), file));
    EXPECT_EQ(UnpreppedQuestions::load(file),
              (QList<Entry>{{at(3), "Why us?"}, {at(1), "What is your weakness?"}}));
}

TEST(UnpreppedQuestions, ALineLeftBrokenByACrashDoesNotSwallowTheNextCapture) {
    test::TempHome home;
    const QString file = home.file("unprepped.jsonl");
    // The file ends in a half-written line with no line feed; the next append must still begin a
    // line of its own, so "After" reads back.
    test::writeFile(file, UnpreppedQuestions::encodeEntryLine({at(1), "Whole"}) +
                              R"({"ts":"2026-04-01T09:00:02Z","te)");
    ASSERT_TRUE(UnpreppedQuestions::append("After", at(3), file));
    EXPECT_EQ(UnpreppedQuestions::load(file), (QList<Entry>{{at(3), "After"}, {at(1), "Whole"}}));
}
