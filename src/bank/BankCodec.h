#pragma once

#include "bank/AnswerBank.h"

#include <QByteArray>
#include <QJsonDocument>

namespace quillet {

// Files larger than this are not banks anyone wrote by hand; they count as unreadable and are
// never read whole.
inline constexpr qint64 kMaxBankFileBytes = 16 * 1024 * 1024;

struct BankDecodeResult {
    std::optional<AnswerBank> bank;
    QString error; // why decoding failed, naming the place ("answers[2].beats[0]: ...",
                   // "line 4, column 12: not valid JSON (...)")
};

// All or nothing: a missing required key, a null in a required place or a value of the wrong
// JSON type anywhere rejects the whole file. Unknown keys are ignored; no text is altered.
BankDecodeResult decodeBank(const QByteArray& json);
// The same, on a document already parsed (a bank that arrived inside another message).
BankDecodeResult decodeBank(const QJsonDocument& document);

// The JSON type of `value` as an error message names it ("a string", "an array"; "missing"
// for an absent value).
QString jsonTypeName(const QJsonValue& value);

// "line L, column C" of byte `offset` in `text`, counting lines and columns from 1.
QString textPosition(const QByteArray& text, qsizetype offset);

// Reads and decodes a bank file; unreadable, oversized and undecodable files give an error.
BankDecodeResult readBankFile(const QString& path);

} // namespace quillet
