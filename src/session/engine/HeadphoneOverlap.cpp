/*
 * Takes the last four transcript lines, pools each speaker's distinct normalized words, and
 * reports overlap when both pools are big enough and most of the smaller pool also appears in the
 * larger.
 */
#include "session/engine/HeadphoneOverlap.h"

#include "language/PhraseMatching.h"

#include <QSet>

namespace quillet {

namespace {
constexpr qsizetype kMinimumLines = 2;
constexpr qsizetype kRecentLines = 4;
constexpr qsizetype kMinimumDistinctWords = 6;
constexpr double kOverlapThreshold = 0.75; // exclusive

QSet<QString> distinctWords(const QStringList& texts) {
    const QString normalized = normalize(texts.join(QLatin1Char(' ')));
    const QList<QString> words = normalized.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return QSet<QString>(words.begin(), words.end());
}
} // namespace

bool headphoneOverlap(const QList<TranscriptLine>& lines) {
    if (lines.size() < kMinimumLines)
        return false;
    QStringList them, me;
    // Starts at 0 when the transcript has fewer than four lines.
    for (qsizetype i = std::max<qsizetype>(0, lines.size() - kRecentLines); i < lines.size(); ++i)
        (lines.at(i).who == Speaker::them ? them : me).append(lines.at(i).text);
    if (them.isEmpty() || me.isEmpty())
        return false;
    const QSet<QString> themWords = distinctWords(them);
    const QSet<QString> meWords = distinctWords(me);
    if (themWords.size() < kMinimumDistinctWords || meWords.size() < kMinimumDistinctWords)
        return false;
    // Measured against the smaller set, so a long answer does not dilute the ratio.
    const QSet<QString>& smaller = themWords.size() <= meWords.size() ? themWords : meWords;
    const QSet<QString>& larger = &smaller == &themWords ? meWords : themWords;
    qsizetype shared = 0;
    for (const QString& word : smaller)
        shared += larger.contains(word) ? 1 : 0;
    // With 8 words in the smaller set, 6 shared gives 0.75, which does not count; 7 shared gives
    // 0.875, which does.
    return double(shared) / double(smaller.size()) > kOverlapThreshold;
}

} // namespace quillet
