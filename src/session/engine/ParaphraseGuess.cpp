#include "session/engine/ParaphraseGuess.h"

#include "language/WordForms.h"

#include <algorithm>
#include <cmath>

namespace quillet {

// Chosen on the tuning part of the card-accuracy corpus: one shared word, however rare, is as
// often a near-miss of small talk ("my manager will join us") as a paraphrase, so a guess needs
// two, worth more than one word of a single answer, and must clearly lead.
ParaphraseGuesser::Tuning ParaphraseGuesser::standardTuning() {
    return {1.0, 0.5, 2};
}

ParaphraseGuesser::ParaphraseGuesser(const QList<Answer>& answers, Tuning tuning)
    : m_tuning(tuning) {
    for (qsizetype a = 0; a < answers.size(); ++a) {
        QSet<QString> forms;
        for (const QString& form : WordForms::contentForms(answers[a].question))
            forms.insert(form);
        for (const QString& cue : answers[a].cues)
            for (const QString& form : WordForms::contentForms(cue))
                forms.insert(form);
        for (const QString& form : std::as_const(forms))
            m_uses[form].answers.append(a);
    }
    // A word of one answer alone weighs 1 whatever the bank's size; common words less.
    const double count = double(answers.size());
    for (Use& use : m_uses)
        use.weight = std::log(1.0 + count / double(use.answers.size())) / std::log(1.0 + count);
}

ParaphraseGuesser::Scores ParaphraseGuesser::score(QStringView text) const {
    Scores scores;
    QSet<QString> heard;
    for (const QString& form : WordForms::contentForms(text))
        heard.insert(form);
    QHash<qsizetype, std::pair<double, int>> byAnswer; // score, shared words
    for (const QString& form : std::as_const(heard))
        if (const auto it = m_uses.constFind(form); it != m_uses.cend())
            for (qsizetype answer : it->answers) {
                byAnswer[answer].first += it->weight;
                ++byAnswer[answer].second;
            }
    for (auto it = byAnswer.cbegin(); it != byAnswer.cend(); ++it) {
        const double score = it.value().first;
        // Ties go to the answer earliest in the bank.
        if (score > scores.bestScore || (score == scores.bestScore && it.key() < scores.best)) {
            scores.runnerUpScore = std::max(scores.runnerUpScore, scores.bestScore);
            scores.bestScore = score;
            scores.best = it.key();
            scores.shared = it.value().second;
        } else if (score > scores.runnerUpScore) {
            scores.runnerUpScore = score;
        }
    }
    return scores;
}

qsizetype ParaphraseGuesser::guess(QStringView text) const {
    const Scores scores = score(text);
    if (scores.best < 0 || scores.shared < m_tuning.shared || scores.bestScore < m_tuning.floor ||
        scores.bestScore - scores.runnerUpScore < m_tuning.margin)
        return -1;
    return scores.best;
}

} // namespace quillet
