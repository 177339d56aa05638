#include "language/PhraseMatching.h"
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

QString suggestedCue(const QString& line) {
    // The words a question opens with, whatever it asks.
    static const QSet<QString> opening = [] {
        QSet<QString> words;
        for (const char* word :
             {"so",       "and",  "okay",  "ok",      "well",  "now",    "right",   "um",  "uh",
              "er",       "can",  "could", "would",   "will",  "you",    "tell",    "me",  "about",
              "describe", "give", "walk",  "through", "talk",  "let",    "s",       "us",  "a",
              "an",       "the",  "time",  "times",   "when",  "what",   "how",     "why", "do",
              "did",      "does", "have",  "has",     "ever",  "please", "i",       "d",   "like",
              "to",       "hear", "know",  "that",    "there", "was",    "is",      "are", "were",
              "maybe",    "just", "your",  "some",    "any",   "share",  "example", "of",  "an"})
            words.insert(QString::fromLatin1(word));
        return words;
    }();
    const QStringList words = normalize(line).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    qsizetype first = 0;
    while (first < words.size() && opening.contains(words[first]))
        ++first;
    const QStringList kept = first < words.size() ? words.mid(first) : words;
    return kept.mid(0, 6).join(QLatin1Char(' '));
}

} // namespace quillet::Debrief
