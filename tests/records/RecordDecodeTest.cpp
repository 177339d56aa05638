// Reading session-log lines back, as the debrief does.
#include "records/Debrief.h"
#include "records/JsonLines.h"
#include "records/SessionRecord.h"

#include "support/TempHome.h"

#include <gtest/gtest.h>

using namespace quillet;

namespace {

// A whole-second UTC reference, so the encoder's dropped fraction cannot change it.
const QDateTime kTs(QDate(2026, 12, 12), QTime(9, 30), Qt::UTC);

} // namespace

// A record with every optional field set and one with only the required keys must both decode back
// equal, with or without the trailing line feed.
TEST(RecordDecode, EveryFieldSurvivesTheEncoderAndBack) {
    SessionRecord full;
    full.ts = kTs;
    full.kind = "line";
    full.who = "me";
    full.text = "a/b \"quoted\"\nnext — ü";
    full.answer = "x#1";
    full.newlyCovered = QList<int>{0, 3};
    full.via = "cue";
    full.beat = -2;
    full.covered = false;
    // The span starts 2750 ms before kTs and lasts 1.625 seconds, a value a double holds exactly,
    // so the equality check is exact.
    full.speech = SpeechSpan{kTs.addMSecs(-2750), 1.625};
    SessionRecord bare;
    bare.ts = kTs;
    bare.kind = "warning";
    for (const SessionRecord& r : {full, bare}) {
        const QByteArray line = encodeRecordLine(r);
        EXPECT_EQ(decodeRecordLine(line), r) << line.constData();
        // chopped(1) removes the line feed that encodeRecordLine ends each line with.
        EXPECT_EQ(decodeRecordLine(line.chopped(1)), r) << "without its line feed";
    }
}

// A line decodes only if it is a single JSON object with string `kind` and `ts`, and `ts` is a
// real whole-second UTC time ending in Z. Unknown keys and null optionals are ignored. A wrongly
// typed optional field, a fraction, an offset, a space separator, an impossible date or trailing
// text rejects the whole line.
TEST(RecordDecode, RequiredKeysTypesAndTimestampForm) {
    const struct {
        const char* line;
        bool decodes;
    } cases[] = {
        {R"({"kind":"card","ts":"2026-12-12T09:30:00Z"})", true},
        {R"({"kind":"card","ts":"2026-12-12T09:30:00Z","extra":{"nested":[1,2]},"answer":null})",
         true},
        {R"({"kind":"someday","ts":"2026-12-12T09:30:00Z"})",
         true}, // unknown kinds are the reader's business
        {R"({"kind":"card"})", false},
        {R"({"ts":"2026-12-12T09:30:00Z"})", false},
        {R"({"kind":7,"ts":"2026-12-12T09:30:00Z"})", false},
        {R"({"kind":"card","ts":"2026-12-12T09:30:00.250Z"})", false},
        {R"({"kind":"card","ts":"2026-12-12T10:30:00+01:00"})", false},
        {R"({"kind":"card","ts":"2026-12-12 09:30:00Z"})", false},
        {R"({"kind":"card","ts":"2026-02-30T09:30:00Z"})", false},
        {R"({"kind":"card","ts":"2026-12-12T25:30:00Z"})", false},
        {R"({"kind":"toggle","ts":"2026-12-12T09:30:00Z","beat":"2"})", false},
        {R"({"kind":"toggle","ts":"2026-12-12T09:30:00Z","beat":1.5})", false},
        {R"({"kind":"toggle","ts":"2026-12-12T09:30:00Z","covered":"true"})", false},
        {R"({"kind":"line","ts":"2026-12-12T09:30:00Z","newlyCovered":[1,"2"]})", false},
        {R"({"kind":"line","ts":"2026-12-12T09:30:00Z","text":["a"]})", false},
        {R"([{"kind":"card","ts":"2026-12-12T09:30:00Z"}])", false},
        {R"({"kind":"card","ts":"2026-12-12T09:30:00Z"} trailing)", false},
        {"not json at all", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decodeRecordLine(c.line).has_value(), c.decodes) << c.line;
}

// Expectations come from parseIsoTimestamp itself, so edge stamps such as hour 24, second 60 or
// year zero decode exactly when the shared parser accepts them, and to the same time.
TEST(RecordDecode, TimestampsAgreeWithTheSharedParser) {
    for (const char* ts : {"2026-12-12T09:30:00Z", "2024-02-29T23:59:59Z", "2026-12-12T24:00:00Z",
                           "2026-12-12T09:30:60Z", "0000-01-01T00:00:00Z"}) {
        const QByteArray line = QByteArray(R"({"kind":"card","ts":")") + ts + "\"}";
        const std::optional<SessionRecord> r = decodeRecordLine(line);
        const QDateTime expected = parseIsoTimestamp(QString::fromLatin1(ts));
        EXPECT_EQ(r.has_value(), expected.isValid()) << ts;
        if (r) {
            EXPECT_EQ(r->ts, expected) << ts;
        }
    }
}

// Between the good lines lie an empty line, a cut-off object, a 3 MiB line of x, and a line
// without `ts`. Only the three valid records come back, in file order, and each re-encodes to its
// original bytes. The last one has no line feed.
TEST(ReadRecords, SkipsDamagedLinesAndKeepsTheRestInOrder) {
    test::TempHome home;
    const QString path = home.file("logs/session-x.jsonl");
    const QByteArray first =
        R"({"answer":"a","kind":"card","ts":"2026-12-12T09:30:00Z","via":"cue"})";
    const QByteArray second = R"({"kind":"warning","text":"w","ts":"2026-12-12T09:30:05Z"})";
    const QByteArray last = R"({"kind":"dropped","ts":"2026-12-12T09:30:09Z"})"; // no line feed
    test::writeFile(path, first + "\n\n{\"kind\":\"card\",\"ts\":\n" +
                              QByteArray(3 * 1024 * 1024, 'x') + "\n" + "{\"kind\":\"line\"}\n" +
                              second + "\n" + last);
    const QList<SessionRecord> records = Debrief::readRecords(path);
    ASSERT_EQ(records.size(), 3);
    EXPECT_EQ(encodeRecordLine(records[0]), first + "\n");
    EXPECT_EQ(encodeRecordLine(records[1]), second + "\n");
    EXPECT_EQ(encodeRecordLine(records[2]), last + "\n");

    // A missing file and a folder both read as an empty list rather than an error.
    EXPECT_TRUE(Debrief::readRecords(home.file("logs/missing.jsonl")).isEmpty());
    EXPECT_TRUE(Debrief::readRecords(home.file("logs")).isEmpty()) << "a folder is no log";
}

// Line i repeats the number i, i % 97 + 1 times. For i = 100 that is "100" four times, so lengths
// vary and lines fall across buffer edges. The blank line after every fifth line is never
// delivered.
TEST(JsonLines, LinesSpanningReadChunksArriveWhole) {
    test::TempHome home;
    const QString path = home.file("lines.jsonl");
    QByteArray contents;
    QList<QByteArray> expected;
    for (int i = 0; i < 3000; ++i) {
        expected.append(QByteArray::number(i).repeated(i % 97 + 1));
        contents += expected.last() + (i % 5 == 0 ? "\n\n" : "\n");
    }
    test::writeFile(path, contents);
    QList<QByteArray> seen;
    EXPECT_TRUE(forEachJsonLine(path, [&](const QByteArray& line) { seen.append(line); }));
    EXPECT_EQ(seen, expected);
    // A file that does not exist makes forEachJsonLine return false.
    EXPECT_FALSE(forEachJsonLine(home.file("none.jsonl"), [](const QByteArray&) {}));
}

// Speech timings came after the format was fixed: old logs have none, and a damaged timing
// costs the line its timing, never the line itself.
TEST(RecordDecode, SpeechTimingIsReadWhenWholeAndDroppedWhenDamaged) {
    // The head has no closing brace; each case appends its fields and the brace.
    const QByteArray head = R"({"kind":"line","text":"hi","ts":"2026-12-12T09:30:05Z","who":"me")";
    const std::optional<SpeechSpan> none;
    const struct {
        const char* fields;
        std::optional<SpeechSpan> speech;
    } cases[] = {
        {R"(,"speechStart":"2026-12-12T09:30:01.250Z","speechSeconds":2.5)",
         SpeechSpan{kTs.addMSecs(1250), 2.5}},
        {R"(,"speechStart":"2026-12-12T09:30:01Z","speechSeconds":0)",
         SpeechSpan{kTs.addSecs(1), 0.0}},
        {"", none}, // a line of an older log
        {R"(,"speechStart":"2026-12-12T09:30:01.250Z")", none},
        {R"(,"speechSeconds":2.5)", none},
        {R"(,"speechStart":"yesterday","speechSeconds":2.5)", none},
        {R"(,"speechStart":"2026-12-12T09:30:01.25Z","speechSeconds":2.5)", none},
        {R"(,"speechStart":"2026-12-12T09:30:01.250Z","speechSeconds":"2.5")", none},
        {R"(,"speechStart":"2026-12-12T09:30:01.250Z","speechSeconds":-1)", none},
        {R"(,"speechStart":"2026-12-12T09:30:01.250Z","speechSeconds":1e300)", none},
        {R"(,"speechStart":null,"speechSeconds":null)", none},
    };
    // Every case must still decode with its text; only the speech span varies.
    for (const auto& c : cases) {
        const QByteArray line = head + c.fields + "}";
        const std::optional<SessionRecord> r = decodeRecordLine(line);
        ASSERT_TRUE(r) << line.constData();
        EXPECT_EQ(r->text, "hi") << line.constData();
        EXPECT_EQ(r->speech, c.speech) << line.constData();
    }
}

// speechStart keeps three millisecond digits and sits in alphabetical key order. 3456 ms before
// 09:30:00 gives 09:29:56.544, 2.0004 seconds comes out as 2, and the record's own 900 ms fraction
// is dropped.
TEST(RecordDecode, SpeechTimingIsWrittenToTheMillisecondBetweenTheOtherKeys) {
    SessionRecord r;
    r.ts = kTs.addMSecs(900); // whole seconds for the record's own time, as ever
    r.kind = "line";
    r.who = "them";
    r.text = "Why us?";
    r.speech = SpeechSpan{kTs.addMSecs(-3456), 2.0004};
    EXPECT_EQ(encodeRecordLine(r),
              R"({"kind":"line","speechSeconds":2,"speechStart":"2026-12-12T09:29:56.544Z",)"
              R"("text":"Why us?","ts":"2026-12-12T09:30:00Z","who":"them"})"
              "\n");
}
