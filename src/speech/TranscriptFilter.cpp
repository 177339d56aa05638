/*
 * Judges recognizer output against a fixed list of phrases that silence or noise produces,
 * comparing normalized forms, and joins a recognizer's results into one trimmed line.
 */
#include "speech/TranscriptFilter.h"

#include "language/PhraseMatching.h"

namespace quillet::TranscriptFilter {

const QStringList& noisePhrases() {
    static const QStringList phrases{
        QStringLiteral("you"),
        QStringLiteral("thank you"),
        QStringLiteral("thanks for watching"),
        QStringLiteral("bye"),
        QStringLiteral("blank audio"),
        QStringLiteral("music"),
        QStringLiteral("silence"),
    };
    return phrases;
}

QString joinResults(const QStringList& results) {
    return results.join(QLatin1Char(' ')).trimmed();
}

bool isNoise(const QString& line) {
    const QString key = normalize(line);
    // A line whose normalized key is empty counts as noise as well.
    return key.isEmpty() || noisePhrases().contains(key);
}

} // namespace quillet::TranscriptFilter
