/*
 * Converts SessionRecord values to and from single JSON log lines. encodeRecordLine writes every
 * present field, passing strings through wellFormed and timestamps through isoTimestamp and
 * isoTimestampMs. decodeRecordLine requires ts and kind and reads every other known key through
 * typed readers that reject the whole line on a wrong type. The speech span is read on its own, so
 * a bad one is only dropped. Timestamps take a hand-written fast path for the exact forms the
 * encoder writes and fall back to the regular-expression parsers for anything else.
 */
#include "records/SessionRecord.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace quillet {
namespace {

// A string that is not valid UTF-16 (a lone surrogate, possible only from a "\ud800" escape
// in some input) would encode to bytes that are not UTF-8; such code units become U+FFFD.
QString wellFormed(const QString& s) {
    // Valid text, the usual case, is returned without copying character by character.
    if (QStringView(s).isValidUtf16())
        return s;
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        // A high surrogate followed by a low one is a valid pair: both are copied, and the index
        // skips past the low one.
        if (c.isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate()) {
            out.append(c);
            out.append(s.at(++i));
        } else if (c.isSurrogate()) {
            out.append(QChar::ReplacementCharacter);
        } else {
            out.append(c);
        }
    }
    return out;
}

// Typed readers of an optional key: nullopt in `out` when the key is absent or null; false
// when the value has another type.
bool readString(const QJsonObject& o, QLatin1String key, std::optional<QString>& out) {
    const QJsonValue v = o.value(key);
    // Absent or null leaves out untouched, so it keeps the field's nullopt default.
    if (v.isUndefined() || v.isNull())
        return true;
    if (!v.isString())
        return false;
    out = v.toString();
    return true;
}

// A JSON number that is a whole number within int's range.
bool toInt(const QJsonValue& v, int& out) {
    if (!v.isDouble())
        return false;
    const double d = v.toDouble();
    constexpr double lowest = std::numeric_limits<int>::min();
    constexpr double highest = std::numeric_limits<int>::max();
    // Rejects fractions and values beyond int: 3.0 is accepted, while 3.5 and 3e10 are refused.
    // Both int limits are exactly representable as doubles, so the bounds test is exact.
    if (d != std::trunc(d) || d < lowest || d > highest)
        return false;
    out = static_cast<int>(d);
    return true;
}

bool readInt(const QJsonObject& o, QLatin1String key, std::optional<int>& out) {
    const QJsonValue v = o.value(key);
    if (v.isUndefined() || v.isNull())
        return true;
    int value = 0;
    if (!toInt(v, value))
        return false;
    out = value;
    return true;
}

bool readBool(const QJsonObject& o, QLatin1String key, std::optional<bool>& out) {
    const QJsonValue v = o.value(key);
    if (v.isUndefined() || v.isNull())
        return true;
    if (!v.isBool())
        return false;
    out = v.toBool();
    return true;
}

bool readIntList(const QJsonObject& o, QLatin1String key, std::optional<QList<int>>& out) {
    const QJsonValue v = o.value(key);
    if (v.isUndefined() || v.isNull())
        return true;
    // A value that is not an array, or any element that is not a whole number in range, fails the
    // whole key; out is assigned only after every element has passed.
    if (!v.isArray())
        return false;
    const QJsonArray array = v.toArray();
    QList<int> values;
    values.reserve(array.size());
    for (const QJsonValue& element : array) {
        int value = 0;
        if (!toInt(element, value))
            return false;
        values.append(value);
    }
    out = std::move(values);
    return true;
}

// "yyyy-MM-ddTHH:mm:ssZ" with an ordinary time of day, read without the general parser (a
// log holds thousands); with `milliseconds`, ".fff" may stand before the Z. Anything else goes
// through the general parser, which this agrees with.
QDateTime parseTimestamp(const QString& text, bool milliseconds) {
    // Reads count decimal digits starting at position at, and fails on any non-digit.
    auto digits = [&text](qsizetype at, qsizetype count, int& out) {
        out = 0;
        for (qsizetype i = at; i < at + count; ++i) {
            const char16_t c = text.at(i).unicode();
            if (c < u'0' || c > u'9')
                return false;
            out = out * 10 + (c - u'0');
        }
        return true;
    };
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, ms = 0;
    // The fraction form is taken only when milliseconds are allowed and the text is 24 characters
    // with a '.' at 19, as in "2026-12-12T09:30:00.250Z".
    const bool fraction = milliseconds && text.size() == 24 && text.at(19) == u'.';
    // The length test comes first, and && stops at the first false term, so every text.at() after
    // it stays within the string. An hour of 24 is left to the general parser.
    const bool plain = (text.size() == 20 || fraction) && text.at(4) == u'-' &&
                       text.at(7) == u'-' && text.at(10) == u'T' && text.at(13) == u':' &&
                       text.at(16) == u':' && text.at(text.size() - 1) == u'Z' &&
                       digits(0, 4, year) && digits(5, 2, month) && digits(8, 2, day) &&
                       digits(11, 2, hour) && digits(14, 2, minute) && digits(17, 2, second) &&
                       (!fraction || digits(20, 3, ms)) && hour < 24;
    // When plain is false these may hold partial or zero fields, but they are only used after the
    // check below.
    const QDate date(year, month, day);
    const QTime time(hour, minute, second, ms);
    // Anything the fast path did not accept goes to the matching general parser.
    if (!plain || !date.isValid() || !time.isValid())
        return milliseconds ? parseIsoTimestampMs(text) : parseIsoTimestamp(text);
    return QDateTime(date, time, Qt::UTC);
}

// Record times are whole seconds; a fraction is not accepted here.
QDateTime parseRecordTimestamp(const QString& text) {
    return parseTimestamp(text, false);
}

// The longest speech a line can stand for: a gate closes an utterance long before this.
constexpr double kLongestSpeechSeconds = 24 * 3600;

std::optional<SpeechSpan> readSpeech(const QJsonObject& o) {
    const QJsonValue start = o.value(QLatin1String("speechStart"));
    const QJsonValue seconds = o.value(QLatin1String("speechSeconds"));
    // Both keys must be present with the right types, or the record is read without speech.
    if (!start.isString() || !seconds.isDouble())
        return std::nullopt;
    const double length = seconds.toDouble();
    const QDateTime at = parseTimestamp(start.toString(), true);
    // !(length >= 0) also rejects NaN; lengths above 24 hours are refused.
    if (!at.isValid() || !(length >= 0) || length > kLongestSpeechSeconds)
        return std::nullopt;
    return SpeechSpan{at, length};
}

} // namespace

QString isoTimestampMs(const QDateTime& ts) {
    // "zzz" always gives three digits, so the output matches the optional ".fff" that
    // parseIsoTimestampMs expects.
    return ts.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QLatin1Char('Z');
}

QDateTime parseIsoTimestampMs(QStringView text) {
    static const QRegularExpression form(
        QStringLiteral("^(\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2})(\\.\\d{3})?Z$"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return {};
    // The whole seconds are parsed by parseIsoTimestamp with the Z put back, and the fraction is
    // then added: ".250" gives mid(1) = "250", that is 250 ms.
    const QDateTime whole = parseIsoTimestamp(match.captured(1) + QLatin1Char('Z'));
    if (!whole.isValid() || !match.hasCaptured(2))
        return whole;
    return whole.addMSecs(match.capturedView(2).mid(1).toInt());
}

QString isoTimestamp(const QDateTime& ts) {
    const QDateTime utc = ts.toUTC();
    // The milliseconds are removed from the value itself, so 09:30:00.999 is written as 09:30:00,
    // truncated rather than rounded.
    return utc.addMSecs(-utc.time().msec()).toString(Qt::ISODate);
}

QDateTime parseIsoTimestamp(QStringView text) {
    static const QRegularExpression form(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}Z$"));
    if (!form.match(text).hasMatch())
        return {};
    return QDateTime::fromString(text.toString(), Qt::ISODate).toUTC();
}

QString fileStamp(const QDateTime& ts) {
    // The stamp uses local time; two times within the same second give the same stamp.
    return ts.toLocalTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
}

QByteArray encodeRecordLine(const SessionRecord& r) {
    // QJsonObject keeps its keys sorted and QJsonDocument writes "/" and non-ASCII as they
    // are, which is the log's byte format.
    QJsonObject o;
    // ts and kind are written for every record, matching the two keys decodeRecordLine requires.
    o.insert(QLatin1String("ts"), isoTimestamp(r.ts));
    o.insert(QLatin1String("kind"), wellFormed(r.kind));
    if (r.who)
        o.insert(QLatin1String("who"), wellFormed(*r.who));
    if (r.text)
        o.insert(QLatin1String("text"), wellFormed(*r.text));
    if (r.answer)
        o.insert(QLatin1String("answer"), wellFormed(*r.answer));
    if (r.newlyCovered) {
        QJsonArray beats;
        for (int index : *r.newlyCovered)
            beats.append(index);
        o.insert(QLatin1String("newlyCovered"), beats);
    }
    if (r.via)
        o.insert(QLatin1String("via"), wellFormed(*r.via));
    if (r.beat)
        o.insert(QLatin1String("beat"), *r.beat);
    if (r.covered)
        o.insert(QLatin1String("covered"), *r.covered);
    if (r.speech) {
        o.insert(QLatin1String("speechStart"), isoTimestampMs(r.speech->start));
        // Non-finite or non-positive lengths are written as 0; others are rounded to the
        // millisecond, so 1.23456 becomes 1.235.
        const double seconds = std::isfinite(r.speech->seconds) && r.speech->seconds > 0
                                   ? std::round(r.speech->seconds * 1000.0) / 1000.0
                                   : 0.0;
        o.insert(QLatin1String("speechSeconds"), seconds);
    }
    QByteArray line = QJsonDocument(o).toJson(QJsonDocument::Compact);
    line.append('\n');
    return line;
}

std::optional<SessionRecord> decodeRecordLine(const QByteArray& line) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
    // Bad JSON and documents that are not objects, such as an array, give nothing.
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    const QJsonValue ts = o.value(QLatin1String("ts"));
    const QJsonValue kind = o.value(QLatin1String("kind"));
    if (!ts.isString() || !kind.isString())
        return std::nullopt;
    SessionRecord r;
    // A ts that does not parse drops the whole record.
    r.ts = parseRecordTimestamp(ts.toString());
    if (!r.ts.isValid())
        return std::nullopt;
    r.kind = kind.toString();
    // The chain stops at the first key with a wrong type, and that drops the record.
    const bool typed = readString(o, QLatin1String("who"), r.who) &&
                       readString(o, QLatin1String("text"), r.text) &&
                       readString(o, QLatin1String("answer"), r.answer) &&
                       readIntList(o, QLatin1String("newlyCovered"), r.newlyCovered) &&
                       readString(o, QLatin1String("via"), r.via) &&
                       readInt(o, QLatin1String("beat"), r.beat) &&
                       readBool(o, QLatin1String("covered"), r.covered);
    if (!typed)
        return std::nullopt;
    // Speech is read last and separately; when it is damaged it becomes nullopt instead of failing
    // the record.
    r.speech = readSpeech(o);
    return r;
}

} // namespace quillet
