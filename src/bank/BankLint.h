#pragma once

#include "bank/AnswerBank.h"

#include <QList>
#include <QString>

namespace quillet {

// The bank is hand-written data with no compiler; lint is the check that stands in for one.
// It reports what breaks live use (cards that never surface, beats that never tick or tick
// too easily, cues two answers compete for) and changes nothing.
namespace BankLint {

struct Issue {
    enum class Severity { error = 0, warning = 1, info = 2 };

    Severity severity = Severity::error;
    // The answer concerned; several ids joined by ", " for a shared key; "—" for an empty bank.
    QString answerID;
    QString message; // the complete sentence shown to the user

    // What a list shows the issue as: the answer id followed directly by the message.
    QString identity() const { return answerID + message; }

    bool operator==(const Issue&) const = default;
};

// "error", "warning" or "info".
QString severityName(Issue::Severity severity);

// The issues of `answers` (bank order), sorted by severity, then answer id in character
// order; issues that tie keep the order in which the rules produced them. Pure: no file access.
QList<Issue> lint(const QList<Answer>& answers);

} // namespace BankLint

} // namespace quillet
