#pragma once

#include "bank/AnswerBank.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace quillet {

class LogRunsCache;

// How each answer went each time its card came up, over every log of the logs folder: the
// share of its beats said and the pace. A rehearsal counts like an interview.
struct ProgressPoint {
    QDateTime at;        // when the card surfaced
    double coverage = 0; // beats said over the answer's beats in the bank now, 0 to 1
    std::optional<double> wordsPerMinute; // when the user answered and the log has timings
    bool operator==(const ProgressPoint&) const = default;
};

struct AnswerProgress {
    QString answerID;
    QList<ProgressPoint> points; // oldest first
    bool operator==(const AnswerProgress&) const = default;
};

// The answers of `answers` (in bank order) whose card came up in at least one log of
// `logsFolder`, each with at most `mostPoints` points, the latest. Logs come from `cache`
// (LogRunsCache::shared() unless given) while unchanged.
QList<AnswerProgress> answerProgress(const QList<Answer>& answers, const QString& logsFolder,
                                     qsizetype mostPoints = 20);
QList<AnswerProgress> answerProgress(const QList<Answer>& answers, const QString& logsFolder,
                                     qsizetype mostPoints, LogRunsCache& cache);

} // namespace quillet
