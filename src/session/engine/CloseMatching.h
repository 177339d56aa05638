#pragma once

#include "bank/AnswerBank.h"
#include "language/WordForms.h"
#include "session/engine/TextMatching.h"

#include <QHash>
#include <QList>

namespace quillet {

// The second test for an interviewer's words, after the exact cue test found nothing: a cue
// matches when its word forms (WordForms) occur in the text in order and adjacent, starting at
// a word, with compounds matched written together, apart or hyphenated, within one sentence. The
// best answer is the one with the most matching cues, ties to the earliest in the bank, as for
// exact cues.
class CloseMatcher {
public:
    CloseMatcher() = default;
    explicit CloseMatcher(const QList<Answer>& answers);

    // The cues matched in one sentence (raw text).
    CueCounts counts(QStringView sentence) const;

    // The index in the bank's answers of the best answer, or -1. No cue matches across a
    // sentence end.
    qsizetype bestMatch(QStringView text) const;

private:
    struct Variant {
        qsizetype answer;
        qsizetype cue;
        QStringList forms;
    };
    // The cues' variants (each as written, and with each pair of words written together), by
    // their first form, so that a line costs lookups per word and not a pass over the bank.
    QHash<QString, QList<Variant>> m_byFirstForm;
};

} // namespace quillet
