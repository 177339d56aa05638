#include "session/engine/TextMatching.h"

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
