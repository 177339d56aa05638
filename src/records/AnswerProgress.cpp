/*
 * Builds each answer's history of beat coverage and pace over every log in the folder. The cache
 * first drops entries for files no longer listed, then supplies each file's logged runs. Each run
 * is matched to a bank answer by id and scored against that answer's current beats. The scores are
 * appended to that answer's points, then sorted by time and cut to the latest few.
 */
#include "records/AnswerProgress.h"

#include "records/Debrief.h"
#include "records/LogRunsCache.h"

#include <QHash>

#include <algorithm>

namespace quillet {

QList<AnswerProgress> answerProgress(const QList<Answer>& answers, const QString& logsFolder,
                                     qsizetype mostPoints) {
    return answerProgress(answers, logsFolder, mostPoints, LogRunsCache::shared());
}

QList<AnswerProgress> answerProgress(const QList<Answer>& answers, const QString& logsFolder,
                                     qsizetype mostPoints, LogRunsCache& cache) {
    // Each id maps to a single position, so every run of that id gathers at that one index.
    const QHash<QString, qsizetype> positionOfID = Debrief::firstPositions(answers);
    QList<AnswerProgress> all(answers.size());
    const QStringList files = Debrief::logFiles(logsFolder);
    cache.forgetOthers(logsFolder, files);
    for (const QString& file : files) {
        for (const LogRunsCache::LoggedRun& logged : cache.loggedRuns(file)) {
            const auto position = positionOfID.constFind(logged.run.answerID);
            if (position == positionOfID.constEnd())
                continue;
            const Answer& answer = answers.at(*position);
            qsizetype said = 0;
            // Only beat indices below the answer's current beat count are counted. Covered {0, 2,
            // 5} against 4 beats gives 2 of 4, a coverage of 0.5.
            for (qsizetype b = 0; b < answer.beats.size(); ++b)
                said += logged.run.covered.contains(int(b)) ? 1 : 0;
            // An answer with no beats scores 0 rather than dividing by zero.
            const double coverage =
                answer.beats.isEmpty() ? 0.0 : double(said) / double(answer.beats.size());
            all[*position].points.append({logged.at, coverage, logged.wordsPerMinute});
        }
    }
    QList<AnswerProgress> out;
    for (qsizetype i = 0; i < answers.size(); ++i) {
        QList<ProgressPoint>& points = all[i].points;
        if (points.isEmpty())
            continue;
        // A stable sort keeps file and log order among points with the same time.
        std::stable_sort(
            points.begin(), points.end(),
            [](const ProgressPoint& a, const ProgressPoint& b) { return a.at < b.at; });
        // With 25 points and mostPoints 20, mid(5) keeps the latest 20.
        if (points.size() > mostPoints)
            points = points.mid(points.size() - mostPoints);
        all[i].answerID = answers.at(i).id;
        out.append(std::move(all[i]));
    }
    return out;
}

} // namespace quillet
