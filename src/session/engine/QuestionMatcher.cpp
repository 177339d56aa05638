#include "session/engine/QuestionMatcher.h"

#include "language/QuestionForm.h"
#include "language/Sentences.h"

#include <algorithm>

namespace quillet {

QuestionMatcher::QuestionMatcher(const QList<Answer>& answers)
    : m_exact(answers)
    , m_close(answers)
    , m_guesser(answers) {}

namespace {

// Subtracts from `counts` what `already` holds, never below zero.
void subtractCounts(CueCounts& counts, const CueCounts& already) {
    for (auto it = already.cbegin(); it != already.cend(); ++it)
        if (const auto found = counts.find(it.key()); found != counts.end())
            *found = std::max<qsizetype>(0, *found - it.value());
}

} // namespace

QuestionMatcher::Result QuestionMatcher::judge(const QStringList& lines, Options options) const {
    const QList<Sentence> sentences = Sentences::ofLines(lines);
    // The earlier lines were judged when they were said: a cue wholly inside them counts no
    // more, or a question after a statement would bring up the statement's card. What the
    // window adds is a cue split across the pause.
    QList<Sentence> earlier;
    if (lines.size() > 1)
        earlier = Sentences::ofLines(lines.mid(0, lines.size() - 1));
    QList<bool> asking = QuestionForm::asking(sentences);
    Result result;
    for (bool asked : asking)
        result.asks = result.asks || asked;
    if (!options.onlyWhenAsked)
        asking.fill(true);

    // The cues of the sentences that ask bring a card; the others' only a guess.
    CueCounts asked, told, before;
    QString askedText;
    for (qsizetype i = 0; i < sentences.size(); ++i) {
        const CueCounts counts = m_exact.counts(normalize(sentences[i].text));
        addCounts(asking[i] ? asked : told, counts);
        // A guess needs words that ask; a mark alone ("We build for the long term?") will not do.
        if (asking[i] && (!options.onlyWhenAsked || !sentences[i].questionMark ||
                          QuestionForm::asksInWords(sentences[i])))
            askedText += sentences[i].text + QLatin1Char(' ');
    }
    for (const Sentence& sentence : std::as_const(earlier))
        addCounts(before, m_exact.counts(normalize(sentence.text)));
    subtractCounts(asked, before);
    subtractCounts(told, before);
    if (const qsizetype card = mostMatchedAnswer(asked); card >= 0)
        return {card, QStringLiteral("cue"), -1, result.asks};
    if (options.closeMatching) {
        CueCounts closeAsked, closeTold, closeBefore;
        for (qsizetype i = 0; i < sentences.size(); ++i)
            addCounts(asking[i] ? closeAsked : closeTold, m_close.counts(sentences[i].text));
        for (const Sentence& sentence : std::as_const(earlier))
            addCounts(closeBefore, m_close.counts(sentence.text));
        subtractCounts(closeAsked, closeBefore);
        subtractCounts(closeTold, closeBefore);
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
