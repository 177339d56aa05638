#include "records/UnpreppedQuestions.h"

#include "core/ProductFolder.h"
#include "support/TempHome.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace quillet;
using UnpreppedQuestions::Entry;

namespace {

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
    UnpreppedQuestions::append("CI/CD, \"really\"?\nand then", at(1), file);
    UnpreppedQuestions::append("second — ü", at(3), file);
    UnpreppedQuestions::append("third", at(2), file);
    EXPECT_EQ(test::readFile(file),
              "{\"text\":\"CI\\/CD, \\\"really\\\"?\\nand then\",\"ts\":\"2026-04-01T09:00:01Z\"}\n"
              "{\"text\":\"second — ü\",\"ts\":\"2026-04-01T09:00:03Z\"}\n"
              "{\"text\":\"third\",\"ts\":\"2026-04-01T09:00:02Z\"}\n");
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
    EXPECT_EQ(entries[1].text, "second");
    EXPECT_EQ(entries[2].text, "first");
}
