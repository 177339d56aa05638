#pragma once

#include "bank/AnswerBank.h"
#include "language/PhraseMatching.h"

#include <QHash>

namespace quillet {

// Cues matched, by the answer's index in the bank.
using CueCounts = QHash<qsizetype, qsizetype>;

// The answer (by index in the bank) with the most cues matched, ties going to the earliest in
// the bank; -1 when none matched.
qsizetype mostMatchedAnswer(const CueCounts& cueCounts);

// Adds the counts of `more` to `into`.
void addCounts(CueCounts& into, const CueCounts& more);

// The answer with the most matching cues (each cue entry counts), at least one; ties go to the
// answer earliest in the bank. Null when nothing matches. A cue matches within one sentence of
// the text, its last word whole or inflected.
const Answer* bestMatch(QStringView text, const QList<Answer>& answers);

} // namespace quillet

namespace quillet {

// bestMatch over a bank whose cues are normalized and indexed once: a line costs lookups per
// word of the line instead of a search per cue of the bank, with the same answer.
class ExactMatcher {
public:
    ExactMatcher() = default;
    explicit ExactMatcher(const QList<Answer>& answers);

    // The cues matched in one sentence, as normalize() gives it.
    CueCounts counts(QStringView normalizedSentence) const;

    // The index in the bank's answers of bestMatch's answer, or -1.
    qsizetype bestMatch(QStringView text) const;

private:
    struct Entry {
        qsizetype answer;
        QString phrase; // normalized
    };
    QList<Entry> m_entries;                         // every cue entry, in bank order
    QHash<QString, QList<qsizetype>> m_byFirstWord; // cues of several words, by their first
    QHash<QString, QList<qsizetype>> m_singleWords; // cues of one word, by that word
};

} // namespace quillet
