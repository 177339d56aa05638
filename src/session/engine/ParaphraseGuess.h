#pragma once

#include "bank/AnswerBank.h"

#include <QHash>
#include <QList>
#include <QSet>

namespace quillet {

// A guess at the answer an interviewer's words ask for when no cue matched, exactly or closely:
// the answer whose cues and question share the most of the words' content (each shared word
// weighted by how few answers use it, 1 for a word of one answer alone). A guess is only offered,
// never shown as a card: it must clear a floor and beat the runner-up by a margin, so that small
// talk leaves none.
class ParaphraseGuesser {
public:
    struct Tuning {
        double floor = 0;  // the least score of a guess
        double margin = 0; // by how much it beats the runner-up
        int shared = 1;    // the least number of words it shares with the question
    };
    // The tuning the session uses.
    static Tuning standardTuning();

    ParaphraseGuesser() = default;
    explicit ParaphraseGuesser(const QList<Answer>& answers, Tuning tuning = standardTuning());

    struct Scores {
        qsizetype best = -1; // index in the bank's answers, -1 when nothing is shared
        double bestScore = 0;
        double runnerUpScore = 0;
        int shared = 0; // the words the best answer shares with the text
    };
    Scores score(QStringView text) const;
    // The index of the guessed answer, or -1.
    qsizetype guess(QStringView text) const;

private:
    Tuning m_tuning;
    struct Use {
        double weight = 0;        // the rarer across answers, the heavier
        QList<qsizetype> answers; // the answers whose question or cues have the form
    };
    QHash<QString, Use> m_uses; // by content form
};

} // namespace quillet
