/*
 * Builds session-log bytes for tests by turning each call into a SessionRecord and appending its
 * encodeRecordLine output to the public `bytes`. Every record is stamped with the current time in
 * `m_ts`, which only `at` and `wait` move. `spoke` stores a pending speech span, and the next
 * `them` or `me` line takes it, so `spoke` must come before the line it describes. `raw` appends
 * bytes unencoded, so damaged lines can sit between real ones.
 */
#pragma once

#include "records/SessionRecord.h"

#include <QByteArray>
#include <QDateTime>

#include <optional>
#include <utility>

namespace quillet::test {

// Builds session-log bytes record by record, each a few seconds after the previous one.
class LogWriter {
public:
    explicit LogWriter(QDateTime start = QDateTime(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC))
        : m_origin(start)
        , m_ts(std::move(start)) {}

    // The next line's speech ran from `from` to `to`, in seconds after the writer's start.
    LogWriter& spoke(double from, double to) {
        // Seconds become a millisecond offset from the origin, and the duration is to minus from:
        // spoke(1.25, 3.75) starts 1250 ms after the origin and lasts 2.5 seconds.
        m_speech = SpeechSpan{m_origin.addMSecs(qint64(from * 1000)), to - from};
        return *this;
    }
    // Later records are stamped `seconds` after the writer's start.
    LogWriter& at(int seconds) {
        // Absolute from the origin, unlike `wait`, which adds to the current stamp.
        m_ts = m_origin.addSecs(seconds);
        return *this;
    }
    LogWriter& card(const QString& answer, const QString& via) {
        SessionRecord r = next("card");
        r.answer = answer;
        r.via = via;
        return add(r);
    }

    LogWriter& card(const QString& answer) {
        SessionRecord r = next("card");
        r.answer = answer;
        // Without a `via` argument, the card is recorded as reached by "cue".
        r.via = QStringLiteral("cue");
        return add(r);
    }
    LogWriter& them(const QString& text, std::optional<QString> answer = std::nullopt) {
        SessionRecord r = next("line");
        r.who = QStringLiteral("them");
        r.text = text;
        r.answer = std::move(answer);
        // std::exchange hands the pending span to this line and clears it, so one `spoke` times
        // exactly one line.
        r.speech = std::exchange(m_speech, std::nullopt);
        return add(r);
    }
    LogWriter& me(const QString& text, std::optional<QString> answer = std::nullopt,
                  std::optional<QList<int>> newlyCovered = std::nullopt) {
        SessionRecord r = next("line");
        r.who = QStringLiteral("me");
        r.text = text;
        r.answer = std::move(answer);
        r.newlyCovered = std::move(newlyCovered);
        r.speech = std::exchange(m_speech, std::nullopt);
        return add(r);
    }
    LogWriter& toggle(const QString& answer, int beat, bool covered) {
        SessionRecord r = next("toggle");
        r.answer = answer;
        r.beat = beat;
        r.covered = covered;
        return add(r);
    }
    // Writes a record with only its time and kind set.
    LogWriter& kind(const char* kind) { return add(next(kind)); }
    LogWriter& raw(const QByteArray& line) {
        // Skips encoding, and adds the line feed itself.
        bytes += line + '\n';
        return *this;
    }
    LogWriter& wait(int seconds) {
        m_ts = m_ts.addSecs(seconds);
        return *this;
    }

    QByteArray bytes;

private:
    // Stamps the record without advancing the clock, so records share a time until `at` or `wait`
    // moves it.
    SessionRecord next(const char* kind) {
        SessionRecord r;
        r.ts = m_ts;
        r.kind = QString::fromLatin1(kind);
        return r;
    }
    LogWriter& add(const SessionRecord& r) {
        bytes += encodeRecordLine(r);
        return *this;
    }
    QDateTime m_origin;
    QDateTime m_ts;
    std::optional<SpeechSpan> m_speech;
};

} // namespace quillet::test
