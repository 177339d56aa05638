#include "session/engine/TextMatching.h"

#include <QSet>

namespace quillet {

const Answer* bestMatch(QStringView text, const QList<Answer>& answers) {
    const QString normalized = normalize(text);
    const Answer* best = nullptr;
    qsizetype bestCount = 0;
    for (const Answer& answer : answers) {
        qsizetype count = 0;
        for (const QString& cue : answer.cues)
            if (phraseMatches(normalized, cue))
                ++count;
        if (count > bestCount) {
            best = &answer;
            bestCount = count;
        }
    }
    return best;
}

} // namespace quillet

namespace quillet {

ExactMatcher::ExactMatcher(const QList<Answer>& answers) {
    for (qsizetype a = 0; a < answers.size(); ++a) {
        for (const QString& cue : answers[a].cues) {
            QString phrase = normalize(cue);
            if (phrase.isEmpty())
                continue; // never matches
            const qsizetype space = phrase.indexOf(QLatin1Char(' '));
            const qsizetype entry = m_entries.size();
            if (space < 0)
                m_singleWords[phrase].append(entry);
            else
                m_byFirstWord[phrase.left(space)].append(entry);
            m_entries.append({a, std::move(phrase)});
        }
    }
}

qsizetype ExactMatcher::bestMatch(QStringView text) const {
    if (m_entries.isEmpty())
        return -1;
    const QString normalized = normalize(text);
    // A cue matches where it starts a word: a cue of several words has its first word whole
    // in the text; a cue of one word begins some word of the text.
    QSet<qsizetype> matched;
    for (QStringView word : QStringView(normalized).tokenize(u' ', Qt::SkipEmptyParts)) {
        for (qsizetype length = 1; length <= word.size(); ++length)
            if (const auto it = m_singleWords.constFind(word.left(length).toString());
                it != m_singleWords.cend())
                for (qsizetype entry : *it)
                    matched.insert(entry);
        if (const auto it = m_byFirstWord.constFind(word.toString()); it != m_byFirstWord.cend())
            for (qsizetype entry : *it)
                if (!matched.contains(entry) &&
                    normalizedPhraseMatches(normalized, m_entries[entry].phrase))
                    matched.insert(entry);
    }
    QHash<qsizetype, qsizetype> counts;
    for (qsizetype entry : std::as_const(matched))
        ++counts[m_entries[entry].answer];
    return mostMatchedAnswer(counts);
}

qsizetype mostMatchedAnswer(const QHash<qsizetype, qsizetype>& cueCounts) {
    qsizetype best = -1, bestCount = 0;
    for (auto it = cueCounts.cbegin(); it != cueCounts.cend(); ++it)
        if (it.value() > bestCount || (it.value() == bestCount && it.key() < best)) {
            best = it.key();
            bestCount = it.value();
        }
    return best;
}

} // namespace quillet
