/*
 * Normalizes the line once, then collects the index of each beat that has any key matching it; no
 * beats or no matches give an empty set.
 */
#include "session/engine/BeatCoverage.h"

#include "language/PhraseMatching.h"

namespace quillet {

QSet<int> coveredBeats(QStringView text, const QList<Beat>& beats) {
    const QString normalized = normalize(text);
    QSet<int> hits;
    for (qsizetype i = 0; i < beats.size(); ++i) {
        for (const QString& key : beats.at(i).keys) {
            if (phraseMatches(normalized, key)) {
                hits.insert(int(i));
                // One matching key is enough for a beat.
                break;
            }
        }
    }
    return hits;
}

} // namespace quillet
