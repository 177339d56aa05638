#pragma once

#include "bank/AnswerBank.h"
#include "bank/PhraseMatching.h"

namespace quillet {

// The answer with the most matching cues (each cue entry counts), at least one; ties go to the
// answer earliest in the bank. Null when nothing matches.
const Answer* bestMatch(QStringView text, const QList<Answer>& answers);

} // namespace quillet
