#pragma once

#include "bank/TranscriptLine.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace quillet {

// One line of a session log. Kinds: "line", "card", "toggle", "dropped", "warning", and
// "missed" (an interviewer line that brought up no card, `text`, followed soon by a pick by hand
// of `answer`). A card's `via` is "cue", "close" (its cue in other word forms) or "manual".
// A "line" heard through a microphone or the call carries its `speech`; lines of older logs,
// and lines typed into a script, have none.
struct SessionRecord {
    QDateTime ts; // when the caller built the record
    QString kind;
    std::optional<QString> who;
    std::optional<QString> text;
    std::optional<QString> answer;
    std::optional<QList<int>> newlyCovered;
    std::optional<QString> via;
    std::optional<int> beat;
    std::optional<bool> covered;
    std::optional<SpeechSpan> speech{}; // written as "speechStart" and "speechSeconds"

    bool operator==(const SessionRecord&) const = default;
};

// The record as one compact JSON object with sorted keys, "/" unescaped, non-ASCII as UTF-8,
// absent fields omitted, `ts` in whole UTC seconds, "speechStart" in UTC to the millisecond and
// "speechSeconds" to the millisecond; followed by a line feed.
QByteArray encodeRecordLine(const SessionRecord& record);

// Reads one log line back (with or without its line feed): `ts` (in the form isoTimestamp
// writes) and `kind` are required, every other key is optional (null counts as absent) and
// unknown keys are ignored. A line that is not such an object, or whose known keys hold
// values of the wrong type, gives nothing. The speech timing is an addition that older readers
// never checked: a damaged one (either key missing or unreadable, a negative or absurd length)
// is dropped and the record read without it, so that a transcript line is never lost over it.
std::optional<SessionRecord> decodeRecordLine(const QByteArray& line);

// "2026-12-12T09:30:00Z": ISO 8601 in UTC, fractions of a second dropped.
QString isoTimestamp(const QDateTime& ts);
// Parses exactly the form isoTimestamp writes; invalid otherwise.
QDateTime parseIsoTimestamp(QStringView text);

// "2026-12-12T09:30:00.250Z": the same in milliseconds; parsed back with or without them.
QString isoTimestampMs(const QDateTime& ts);
QDateTime parseIsoTimestampMs(QStringView text);

// "yyyyMMdd-HHmmss" in local time, as file names carry it.
QString fileStamp(const QDateTime& ts);

} // namespace quillet
