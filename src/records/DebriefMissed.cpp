#include "language/PhraseMatching.h"
#include "language/WordForms.h"
#include "records/Debrief.h"

#include <QFileInfo>
#include <QSet>

namespace quillet::Debrief {

QList<LogMissedWordings> missedWordings(const QString& logsFolder) {
    QList<LogMissedWordings> out;
    for (const QString& path : logFiles(logsFolder)) {
        SessionData data = summarize(readRecords(path));
        if (!data.missed.isEmpty())
            out.append({QFileInfo(path).completeBaseName(), data.start, std::move(data.missed)});
    }
    return out;
}

namespace {

// Words that ask about anything at all, besides the question's frame.
bool saysNothingOfItsOwn(const QString& word) {
    static const QSet<QString> vague = {
        QStringLiteral("something"), QStringLiteral("anything"), QStringLiteral("thing"),
        QStringLiteral("things"),    QStringLiteral("stuff"),    QStringLiteral("someone"),
        QStringLiteral("somebody"),  QStringLiteral("example"),  QStringLiteral("s"),
        QStringLiteral("t"),         QStringLiteral("ve"),       QStringLiteral("re"),
        QStringLiteral("ll"),        QStringLiteral("d"),        QStringLiteral("m")};
    return vague.contains(word) || WordForms::isIgnored(word) || WordForms::isFrameWord(word);
}

constexpr qsizetype kLongestSuggestedCue = 4; // words: short enough to be said again

} // namespace

QString suggestedCue(const QString& line) {
    // The shortest span holding the most of the words that set the question apart: "broke in
    // production" from "tell me about a time something broke in production and you fixed it".
    const QStringList words = normalize(line).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QList<bool> telling;
    for (const QString& word : words)
        telling.append(!saysNothingOfItsOwn(word));
    qsizetype bestStart = -1, bestEnd = -1, bestCount = 0;
    for (qsizetype start = 0; start < words.size(); ++start) {
        if (!telling[start])
            continue;
        qsizetype count = 0;
        for (qsizetype end = start; end < words.size() && end - start < kLongestSuggestedCue;
             ++end) {
            if (!telling[end])
                continue;
            ++count;
            // More telling words win; then the shorter span; then the earlier.
            if (count > bestCount || (count == bestCount && end - start < bestEnd - bestStart)) {
                bestStart = start;
                bestEnd = end;
                bestCount = count;
            }
        }
    }
    if (bestStart < 0) // nothing but the frame: the line's first words
        return words.mid(0, kLongestSuggestedCue).join(QLatin1Char(' '));
    return words.mid(bestStart, bestEnd - bestStart + 1).join(QLatin1Char(' '));
}

} // namespace quillet::Debrief
