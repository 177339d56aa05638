/*
 * Checks parseScript, which turns SECONDS<TAB>me|them<TAB>TEXT lines into timed transcript lines
 * or into one error naming the first bad line, with no lines kept. Blank, whitespace-only and #
 * lines are skipped but still counted, CRLF is accepted, and tabs past the second stay in the
 * text. Offsets must be finite, non-negative and small enough that start plus offset falls within
 * the year 9999.
 */
#include "app/cli/ScriptFile.h"

#include <gtest/gtest.h>

using namespace quillet;
using namespace quillet::cli;

TEST(ScriptFile, ParsesLinesAndSkipsBlanksAndComments) {
    const auto result =
        parseScript("# demo\n\n0.5\tthem\tTell me about yourself.\r\n"
                    "3\tme\tSure\twith a tab inside\n   \n12.25\tme\t\xff broken\n");
    ASSERT_TRUE(result.error.isEmpty()) << result.error.toStdString();
    ASSERT_EQ(result.lines.size(), 3);
    EXPECT_EQ(result.lines[0],
              (MockTranscriptDriver::Line{Speaker::them, "Tell me about yourself.", 0.5}));
    EXPECT_EQ(result.lines[1].text, "Sure\twith a tab inside");
    // The byte \xff is never valid UTF-8, so it decodes to U+FFFD.
    EXPECT_EQ(result.lines[2].text, QString(QChar::ReplacementCharacter) + " broken");
    EXPECT_EQ(result.lines[2].at, 12.25);
}

TEST(ScriptFile, AMalformedLineNamesItsNumberAndNothingIsKept) {
    const struct {
        const char* script;
        const char* error;
    } cases[] = {
        {"1\tme\tok\n2\tyou\thello\n", "line 2: speaker must be \"me\" or \"them\", not \"you\""},
        {"# c\n\nsoon\tme\thello\n", "line 3: \"soon\" is not a number of seconds"},
        {"-1\tme\thello\n", "line 1: \"-1\" is not a number of seconds"},
        {"nan\tme\thello\n", "line 1: \"nan\" is not a number of seconds"},
        {"1 me hello\n", "line 1: expected SECONDS<TAB>me|them<TAB>TEXT"},
        // Times that would be logged past the year 9999, or overflow a millisecond count.
        {"1\tme\tok\n2.6e11\tthem\tlate\n",
         "line 2: 2.6e11 seconds from now is past the year 9999"},
        {"9.3e15\tme\tlater\n", "line 1: 9.3e15 seconds from now is past the year 9999"},
        {"inf\tme\tnever\n", "line 1: \"inf\" is not a number of seconds"},
    };
    for (const auto& c : cases) {
        const auto result = parseScript(c.script);
        EXPECT_EQ(result.error, QString::fromUtf8(c.error)) << c.script;
        EXPECT_TRUE(result.lines.isEmpty());
    }
}

TEST(ScriptFile, TheLastLoggableSecondIsTheLastOfTheYear9999) {
    const QDateTime start(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
    const QDateTime last(QDate(9999, 12, 31), QTime(23, 59, 59), Qt::UTC);
    // The whole seconds from start to the last second of 9999. That many is accepted, but half a
    // second more is refused.
    const QByteArray seconds = QByteArray::number(start.secsTo(last));
    EXPECT_TRUE(parseScript(seconds + "\tme\tjust in time\n", start).error.isEmpty());
    EXPECT_FALSE(parseScript(seconds + ".5\tme\ttoo late\n", start).error.isEmpty());
}
