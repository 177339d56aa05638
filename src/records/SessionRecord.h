#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace quillet {

// One line of a session log. Kinds: "line", "card", "toggle", "dropped", "warning", and
// "missed" (an interviewer line that brought up no card, `text`, followed soon by a pick by hand
// of `answer`). A card's `via` is "cue", "close" (its cue in other word forms) or "manual".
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

    bool operator==(const SessionRecord&) const = default;
};

// The record as one compact JSON object with sorted keys, "/" unescaped, non-ASCII as UTF-8,
// absent fields omitted, `ts` in whole UTC seconds; followed by a line feed.
QByteArray encodeRecordLine(const SessionRecord& record);

// Reads one log line back (with or without its line feed): `ts` (in the form isoTimestamp
// writes) and `kind` are required, every other key is optional (null counts as absent) and
// unknown keys are ignored. A line that is not such an object, or whose known keys hold
// values of the wrong type, gives nothing.
std::optional<SessionRecord> decodeRecordLine(const QByteArray& line);

// "2026-12-12T09:30:00Z": ISO 8601 in UTC, fractions of a second dropped.
QString isoTimestamp(const QDateTime& ts);
// Parses exactly the form isoTimestamp writes; invalid otherwise.
QDateTime parseIsoTimestamp(QStringView text);

// "yyyyMMdd-HHmmss" in local time, as file names carry it.
QString fileStamp(const QDateTime& ts);

} // namespace quillet
