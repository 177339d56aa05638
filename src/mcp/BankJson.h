#pragma once

#include "bank/AnswerBank.h"
#include "bank/BankLint.h"
#include "bank/InterviewProfile.h"
#include "records/Debrief.h"

#include <QJsonArray>
#include <QJsonObject>

namespace quillet {

// The JSON faces of the bank values, as the server hands them to an assistant. A bank encodes
// in the bank file format, so that decodeBank(encodeBank(b)) == b.
QJsonArray encodeAnswers(const QList<Answer>& answers);
QJsonObject encodeBank(const AnswerBank& bank);
QJsonObject encodeIssue(const BankLint::Issue& issue);
QJsonArray encodeIssues(const QList<BankLint::Issue>& issues);
QJsonObject encodeProfile(const InterviewProfile& profile);
QJsonObject encodeDrop(const Debrief::BeatHitRate& drop, const QList<Answer>& answers);

// ISO 8601 in UTC with whole seconds, as every file of the product writes times.
QString isoTime(const QDateTime& time);

} // namespace quillet
