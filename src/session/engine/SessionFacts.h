#pragma once

#include "bank/AnswerBank.h"

namespace quillet {

// What the end of a listening session needs to know of the session it ends, to decide on and
// write its debrief; the session engine answers.
class SessionFacts {
public:
    virtual ~SessionFacts() = default;
    virtual qsizetype linesHeard() const = 0;         // every line since start-up
    virtual bool rehearsalUnderWay() const = 0;       // a rehearsal or its summary is showing
    virtual const QList<Answer>& answers() const = 0; // the bank in use
};

} // namespace quillet
