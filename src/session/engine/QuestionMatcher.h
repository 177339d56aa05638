#pragma once

#include "bank/AnswerBank.h"
#include "session/engine/CloseMatching.h"
#include "session/engine/ParaphraseGuess.h"
#include "session/engine/TextMatching.h"

#include <QStringList>

namespace quillet {

// What the interviewer's recent lines ask for: a card, when a cue matches (exactly, else in
// other word forms) in a sentence that asks; a guess, offered and never shown as a card, when
// the lines ask but only a sentence that does not ask holds a cue, or no cue matches and the
// words resemble an answer's. Lines that ask nothing bring neither: a statement carrying a
// cue's words ("We'll send the offer with your start date") is no question.
class QuestionMatcher {
public:
    struct Options {
        bool closeMatching = true; // other word forms and guesses
        bool onlyWhenAsked = true; // off: a cue anywhere brings its card, as a question would
    };
    struct Result {
        qsizetype card = -1; // index in the bank's answers
        QString via;         // "cue" or "close" with a card
        qsizetype guess = -1;
        bool asks = false; // some sentence of the lines asks
    };

    QuestionMatcher() = default;
    explicit QuestionMatcher(const QList<Answer>& answers);

    // `lines`: the interviewer's window, oldest first; a line's end continues into the next.
    Result judge(const QStringList& lines, Options options) const;

private:
    ExactMatcher m_exact;
    CloseMatcher m_close;
    ParaphraseGuesser m_guesser;
};

} // namespace quillet
