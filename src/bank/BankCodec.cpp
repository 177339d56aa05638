/*
 * Decodes a JSON answer bank into an AnswerBank, all or nothing. Each helper checks one JSON type
 * and throws DecodeError at the first mismatch, with a path such as "answers[2].beats[0].text"
 * built by member and element; decodeBank on a document catches it and returns the message with no
 * bank. The byte overload first parses and turns a syntax error into a line and column through
 * textPosition; readBankFile limits the size before decoding.
 */
#include "bank/BankCodec.h"

#include "core/SafeFiles.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace quillet {
namespace {

// Thrown only inside this file, to unwind a decode at its first fault.
struct DecodeError {
    QString message;
};

// An empty place gives the bare message, as for faults of the top level itself.
[[noreturn]] void fail(const QString& where, const QString& what) {
    throw DecodeError{where.isEmpty() ? what : where + QStringLiteral(": ") + what};
}

// Only an absent key fails here; a present null passes and is rejected by the expect* check that
// follows, since null is no string, array or object.
QJsonValue required(const QJsonObject& object, const QString& where, const char* key) {
    const auto it = object.constFind(QLatin1String(key));
    if (it == object.constEnd())
        fail(where, QStringLiteral("\"%1\" is missing").arg(QLatin1String(key)));
    return *it;
}

QString expectString(const QJsonValue& v, const QString& where) {
    if (!v.isString())
        fail(where, QStringLiteral("expected a string, found %1").arg(jsonTypeName(v)));
    return v.toString();
}

QJsonArray expectArray(const QJsonValue& v, const QString& where) {
    if (!v.isArray())
        fail(where, QStringLiteral("expected an array, found %1").arg(jsonTypeName(v)));
    return v.toArray();
}

QJsonObject expectObject(const QJsonValue& v, const QString& where) {
    if (!v.isObject())
        fail(where, QStringLiteral("expected an object, found %1").arg(jsonTypeName(v)));
    return v.toObject();
}

// member("", "answers") gives "answers"; member("answers[2]", "id") gives "answers[2].id".
QString member(const QString& where, const char* key) {
    return where.isEmpty() ? QLatin1String(key) : where + QLatin1Char('.') + QLatin1String(key);
}

QString element(const QString& where, qsizetype index) {
    return where + QLatin1Char('[') + QString::number(index) + QLatin1Char(']');
}

// The first element that is not a string names its index, e.g. "answers[0].cues[3]: expected a
// string, found a number".
QList<QString> stringList(const QJsonObject& object, const QString& where, const char* key) {
    const QString here = member(where, key);
    const QJsonArray array = expectArray(required(object, where, key), here);
    QList<QString> out;
    out.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i)
        out.append(expectString(array.at(i), element(here, i)));
    return out;
}

Beat decodeBeat(const QJsonValue& value, const QString& where) {
    const QJsonObject object = expectObject(value, where);
    Beat beat;
    // Text is checked before keys, so a card wrong in both reports its text.
    beat.text = expectString(required(object, where, "text"), member(where, "text"));
    beat.keys = stringList(object, where, "keys");
    return beat;
}

Answer decodeAnswer(const QJsonValue& value, const QString& where) {
    const QJsonObject object = expectObject(value, where);
    Answer answer;
    // Keys are checked in the order id, question, cues, beats; the first fault found is the one
    // reported.
    answer.id = expectString(required(object, where, "id"), member(where, "id"));
    answer.question = expectString(required(object, where, "question"), member(where, "question"));
    answer.cues = stringList(object, where, "cues");
    const QString beatsWhere = member(where, "beats");
    const QJsonArray beats = expectArray(required(object, where, "beats"), beatsWhere);
    answer.beats.reserve(beats.size());
    for (qsizetype i = 0; i < beats.size(); ++i)
        answer.beats.append(decodeBeat(beats.at(i), element(beatsWhere, i)));
    return answer;
}

AnswerBank decodeTop(const QJsonDocument& document) {
    if (!document.isObject())
        fail(QString(), QStringLiteral("the top level is not a JSON object"));
    const QJsonObject top = document.object();
    AnswerBank bank;
    const QJsonArray answers =
        expectArray(required(top, QString(), "answers"), QStringLiteral("answers"));
    bank.answers.reserve(answers.size());
    for (qsizetype i = 0; i < answers.size(); ++i)
        bank.answers.append(decodeAnswer(answers.at(i), element(QStringLiteral("answers"), i)));
    // The title is optional: absent or null leaves none, while any other non-string rejects the
    // file.
    const QJsonValue title = top.value(QLatin1String("title"));
    if (!title.isUndefined() && !title.isNull())
        bank.title = expectString(title, QStringLiteral("title"));
    return bank;
}

} // namespace

QString jsonTypeName(const QJsonValue& v) {
    switch (v.type()) {
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return QStringLiteral("a boolean");
    case QJsonValue::Double:
        return QStringLiteral("a number");
    case QJsonValue::String:
        return QStringLiteral("a string");
    case QJsonValue::Array:
        return QStringLiteral("an array");
    case QJsonValue::Object:
        return QStringLiteral("an object");
    // Undefined leaves the switch and falls through to "missing", which is also the answer for any
    // other value.
    case QJsonValue::Undefined:
        break;
    }
    return QStringLiteral("missing");
}

QString textPosition(const QByteArray& text, qsizetype offset) {
    // The clamp keeps negative offsets, such as the -1 that a fault at offset 0 yields below, and
    // offsets past the end inside the text.
    offset = std::clamp<qsizetype>(offset, 0, text.size());
    qsizetype line = 1;
    qsizetype lineStart = 0;
    for (qsizetype i = 0; i < offset; ++i)
        if (text.at(i) == '\n') {
            ++line;
            lineStart = i + 1;
        }
    // Columns count characters, as an editor shows them: UTF-8 continuation bytes are not
    // characters of their own.
    qsizetype column = 1;
    for (qsizetype i = lineStart; i < offset; ++i)
        if ((static_cast<unsigned char>(text.at(i)) & 0xC0) != 0x80)
            ++column;
    return QStringLiteral("line %1, column %2").arg(line).arg(column);
}

BankDecodeResult decodeBank(const QByteArray& json) {
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    // The parser's offset is just past the character it stumbled on; an editor's cursor goes
    // on that character.
    if (parseError.error != QJsonParseError::NoError)
        return {std::nullopt,
                QStringLiteral("%1: not valid JSON (%2)")
                    .arg(textPosition(json, parseError.offset - 1), parseError.errorString())};
    return decodeBank(document);
}

BankDecodeResult decodeBank(const QJsonDocument& document) {
    try {
        // On success the error string is empty.
        return {decodeTop(document), QString()};
    } catch (const DecodeError& error) {
        return {std::nullopt, error.message};
    }
}

BankDecodeResult readBankFile(const QString& path) {
    // Only a regular file: a FIFO under the bank's name would block the reader until someone
    // writes into it. One byte past the limit is read rather than trusting size(), which a
    // growing file may not report truthfully.
    QByteArray bytes;
    // Besides failing outright, the read may return more than kMaxBankFileBytes, which the next
    // check rejects without decoding.
    const SafeFiles::Result read = SafeFiles::readRegularFile(path, kMaxBankFileBytes, bytes);
    if (!read.ok())
        return {std::nullopt, QStringLiteral("cannot read %1: %2").arg(path, read.error)};
    if (bytes.size() > kMaxBankFileBytes)
        return {std::nullopt, QStringLiteral("%1 is larger than 16 MiB").arg(path)};
    return decodeBank(bytes);
}

} // namespace quillet
