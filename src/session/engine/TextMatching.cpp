/*
 * Scores answers by counting their cues that match a text sentence by sentence, and picks the
 * answer with the most. The free `bestMatch` tests every normalized cue against every normalized
 * sentence. `ExactMatcher` indexes each non-empty normalized cue under its whole word or its first
 * word, so `counts` tests only the cues whose leading word appears in the text.
 * `ExactMatcher::bestMatch` sums the counts for each sentence, and `mostMatchedAnswer` breaks ties
 * by the lowest index.
 */
#include "session/engine/TextMatching.h"

#include "language/Inflection.h"
#include "language/Sentences.h"

#include <QSet>

namespace quillet {

// A cue counts once for each sentence it matches; the strict comparison keeps the earliest answer
// on a tie, and null is returned when nothing matches.
const Answer* bestMatch(QStringView text, const QList<Answer>& answers) {
    QList<QString> sentences;
    for (const Sentence& sentence : Sentences::split(text))
        sentences.append(normalize(sentence.text));
    const Answer* best = nullptr;
    qsizetype bestCount = 0;
    for (const Answer& answer : answers) {
        qsizetype count = 0;
        for (const QString& cue : answer.cues) {
            const QString phrase = normalize(cue);
            for (const QString& sentence : sentences)
                count += normalizedCueMatches(sentence, phrase) ? 1 : 0;
        }
        if (count > bestCount) {
            best = &answer;
            bestCount = count;
        }
    }
    return best;
}

} // namespace quillet

namespace quillet {

// Entries store the answer's index and are numbered by their position in `m_entries`.
ExactMatcher::ExactMatcher(const QList<Answer>& answers) {
    for (qsizetype a = 0; a < answers.size(); ++a) {
        for (const QString& cue : answers[a].cues) {
            QString phrase = normalize(cue);
            if (phrase.isEmpty())
                continue; // never matches
            // Split at the first space: a cue "notice period" is filed under "notice".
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

CueCounts ExactMatcher::counts(QStringView normalized) const {
    // A cue matches where it starts a word: a cue of several words has its first word whole
    // in the text; a cue of one word is a word of the text or inflected in one.
    QSet<qsizetype> matched;
    for (QStringView word : normalized.tokenize(u' ', Qt::SkipEmptyParts)) {
        // The word as written is tried before its base forms from `Inflection`; this lookup is
        // skipped when no cue is a single word.
        if (!m_singleWords.isEmpty()) {
            QStringList candidates = Inflection::bases(word);
            candidates.prepend(word.toString());
            for (const QString& candidate : std::as_const(candidates))
                if (const auto it = m_singleWords.constFind(candidate); it != m_singleWords.cend())
                    for (qsizetype entry : *it)
                        matched.insert(entry);
        }
        // A cue of several words is tested against the whole sentence only when its first word is
        // a token; `matched` counts each cue once per sentence.
        if (const auto it = m_byFirstWord.constFind(word.toString()); it != m_byFirstWord.cend())
            for (qsizetype entry : *it)
                if (!matched.contains(entry) &&
                    normalizedCueMatches(normalized, m_entries[entry].phrase))
                    matched.insert(entry);
    }
    // Maps each answer index to how many distinct cues matched in this sentence.
    CueCounts out;
    for (qsizetype entry : std::as_const(matched))
        ++out[m_entries[entry].answer];
    return out;
}

qsizetype ExactMatcher::bestMatch(QStringView text) const {
    // With no cues at all the result is -1 without splitting the text.
    if (m_entries.isEmpty())
        return -1;
    CueCounts total;
    for (const Sentence& sentence : Sentences::split(text))
        addCounts(total, counts(normalize(sentence.text)));
    return mostMatchedAnswer(total);
}

void addCounts(CueCounts& into, const CueCounts& more) {
    for (auto it = more.cbegin(); it != more.cend(); ++it)
        into[it.key()] += it.value();
}

// Counts of zero never win, and an empty map gives -1: {2:3, 0:3, 5:1} gives 0.
qsizetype mostMatchedAnswer(const CueCounts& cueCounts) {
    qsizetype best = -1, bestCount = 0;
    for (auto it = cueCounts.cbegin(); it != cueCounts.cend(); ++it)
        if (it.value() > bestCount || (it.value() == bestCount && it.key() < best)) {
            best = it.key();
            bestCount = it.value();
        }
    return best;
}

} // namespace quillet
