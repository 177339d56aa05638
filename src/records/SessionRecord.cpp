#include "records/SessionRecord.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace quillet {
namespace {

// A string that is not valid UTF-16 (a lone surrogate, possible only from a "\ud800" escape
// in some input) would encode to bytes that are not UTF-8; such code units become U+FFFD.
QString wellFormed(const QString& s) {
    if (QStringView(s).isValidUtf16())
        return s;
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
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

} // namespace

QString isoTimestamp(const QDateTime& ts) {
    const QDateTime utc = ts.toUTC();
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
    return ts.toLocalTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
}

QByteArray encodeRecordLine(const SessionRecord& r) {
    // QJsonObject keeps its keys sorted and QJsonDocument writes "/" and non-ASCII as they
    // are, which is the log's byte format.
    QJsonObject o;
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
    QByteArray line = QJsonDocument(o).toJson(QJsonDocument::Compact);
    line.append('\n');
    return line;
}

} // namespace quillet
