#include "session/engine/QuestionMatcher.h"

#include "language/QuestionForm.h"
#include "language/Sentences.h"

namespace quillet {

QuestionMatcher::QuestionMatcher(const QList<Answer>& answers)
    : m_exact(answers)
    , m_close(answers)
    , m_guesser(answers) {}

QuestionMatcher::Result QuestionMatcher::judge(const QStringList& lines, Options options) const {
    const QList<Sentence> sentences = Sentences::ofLines(lines);
    QList<bool> asking = QuestionForm::asking(sentences);
    Result result;
    for (bool asked : asking)
        result.asks = result.asks || asked;
    if (!options.onlyWhenAsked)
        asking.fill(true);

    // The cues of the sentences that ask bring a card; the others' only a guess.
    CueCounts asked, told;
    QString askedText;
    for (qsizetype i = 0; i < sentences.size(); ++i) {
        const CueCounts counts = m_exact.counts(normalize(sentences[i].text));
        addCounts(asking[i] ? asked : told, counts);
        if (asking[i])
            askedText += sentences[i].text + QLatin1Char(' ');
    }
    if (const qsizetype card = mostMatchedAnswer(asked); card >= 0)
        return {card, QStringLiteral("cue"), -1, result.asks};
    if (options.closeMatching) {
        CueCounts closeAsked, closeTold;
        for (qsizetype i = 0; i < sentences.size(); ++i)
            addCounts(asking[i] ? closeAsked : closeTold, m_close.counts(sentences[i].text));
        if (const qsizetype card = mostMatchedAnswer(closeAsked); card >= 0)
            return {card, QStringLiteral("close"), -1, result.asks};
        addCounts(told, closeTold);
    }
    if (!options.closeMatching || (!result.asks && options.onlyWhenAsked))
        return result; // a guess answers a question, and only with other wordings on
    result.guess = mostMatchedAnswer(told);
    if (result.guess < 0)
        result.guess = m_guesser.guess(askedText);
    return result;
}

} // namespace quillet
