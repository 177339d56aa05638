#include "records/Debrief.h"

#include "records/LogRunsCache.h"

#include <algorithm>
#include <vector>

namespace quillet::Debrief {
namespace {

struct BeatCounts {
    int attempts = 0;
    int misses = 0;
};

// a worse than b: higher rate (compared exactly, as fractions), then more attempts.
bool worse(const BeatHitRate& a, const BeatHitRate& b) {
    const qint64 left = qint64(a.misses) * b.attempts;
    const qint64 right = qint64(b.misses) * a.attempts;
    if (left != right)
        return left > right;
    return a.attempts > b.attempts;
}

} // namespace

QList<BeatHitRate> chronicDrops(const QList<Answer>& answers, const QString& logsFolder,
                                int minimumAttempts) {
    return chronicDrops(answers, logsFolder, minimumAttempts, LogRunsCache::shared());
}

QList<BeatHitRate> chronicDrops(const QList<Answer>& answers, const QString& logsFolder,
                                int minimumAttempts, LogRunsCache& cache) {
    // Counters per answer position and beat index. Keyed by position rather than by an
    // "id#index" text, so an id that itself contains "#" is counted like any other; runs
    // count for the first answer with their id.
    const QHash<QString, qsizetype> positionOfID = Debrief::firstPositions(answers);
    std::vector<std::vector<BeatCounts>> counts(size_t(answers.size()));
    for (qsizetype i = 0; i < answers.size(); ++i)
        counts[size_t(i)].resize(size_t(answers.at(i).beats.size()));

    const QStringList files = logFiles(logsFolder);
    cache.forgetOthers(logsFolder, files);
    for (const QString& file : files) {
        for (const CardRun& run : cache.runs(file)) {
            const auto position = positionOfID.constFind(run.answerID);
            if (position == positionOfID.constEnd())
                continue; // not an answer of this bank
            std::vector<BeatCounts>& beats = counts[size_t(*position)];
            for (size_t j = 0; j < beats.size(); ++j) {
                ++beats[j].attempts;
                if (!run.covered.contains(int(j)))
                    ++beats[j].misses;
            }
        }
    }

    QList<BeatHitRate> drops;
    for (qsizetype i = 0; i < answers.size(); ++i) {
        const Answer& answer = answers.at(i);
        const std::vector<BeatCounts>& beats = counts[size_t(i)];
        for (size_t j = 0; j < beats.size(); ++j) {
            if (beats[j].attempts >= minimumAttempts && beats[j].misses > 0)
                drops.append({answer.id, int(j), answer.beats.at(qsizetype(j)).text,
                              beats[j].misses, beats[j].attempts});
        }
    }
    std::stable_sort(drops.begin(), drops.end(), worse);
    return drops;
}

} // namespace quillet::Debrief
