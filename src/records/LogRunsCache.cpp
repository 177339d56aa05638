/*
 * Caches each session log's card runs, with when each card surfaced and its answer's pace, keyed
 * by path. An entry is reused while the file's size, modification time and status-change time all
 * match. The mutex guards only the lookup and the insert; the read happens unlocked. Two threads
 * missing on one file may therefore both read it, and the later insert wins. warm fills the cache
 * for a folder, and forgetOthers drops entries for files no longer listed.
 */
#include "records/LogRunsCache.h"

#include "records/AnswerFigures.h"

#include <QFileInfo>
#include <QSet>

namespace quillet {

LogRunsCache& LogRunsCache::shared() {
    // A function-local static, so its construction is thread-safe and happens on first use.
    static LogRunsCache cache;
    return cache;
}

LogRunsCache::Stamp LogRunsCache::stampOf(const QString& path) {
    const QFileInfo info(path);
    return {info.size(), info.lastModified().toMSecsSinceEpoch(),
            info.metadataChangeTime().toMSecsSinceEpoch()};
}

QList<Debrief::CardRun> LogRunsCache::runs(const QString& path) {
    QList<Debrief::CardRun> runs;
    for (LoggedRun& logged : loggedRuns(path))
        runs.append(std::move(logged.run));
    return runs;
}

QList<LogRunsCache::LoggedRun> LogRunsCache::loggedRuns(const QString& path) {
    // Stamped before reading: a write during the read leaves a stamp that no longer matches,
    // so the next call reads the file again.
    const Stamp stamp = stampOf(path);
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_entries.constFind(path);
        if (it != m_entries.constEnd() && it->stamp == stamp)
            return it->runs;
    }
    const QList<SessionRecord> records = Debrief::readRecords(path);
    const QList<Debrief::CardRun> runs = Debrief::summarize(records).runs;
    const SessionFigures figures = computeFigures(readConversation(records), Fillers::skipped);
    QList<LoggedRun> logged;
    logged.reserve(runs.size());
    for (qsizetype i = 0; i < runs.size(); ++i) {
        // Both walk the same card records; the figures skip a card without an answer id.
        const bool paired =
            i < figures.answers.size() && figures.answers.at(i).answerID == runs.at(i).answerID;
        logged.append({runs.at(i), paired ? figures.answers.at(i).surfacedAt : QDateTime(),
                       paired ? figures.answers.at(i).wordsPerMinute : std::nullopt});
    }
    std::lock_guard lock(m_mutex);
    m_entries.insert(path, {stamp, logged});
    return logged;
}

void LogRunsCache::warm(const QString& folder) {
    for (const QString& file : Debrief::logFiles(folder))
        loggedRuns(file);
}

void LogRunsCache::forgetOthers(const QString& folder, const QStringList& present) {
    const QSet<QString> keep(present.cbegin(), present.cend());
    const QString prefix = QFileInfo(folder).absoluteFilePath() + QLatin1Char('/');
    std::lock_guard lock(m_mutex);
    m_entries.removeIf([&](const QHash<QString, Entry>::iterator& it) {
        const QString& path = it.key();
        // Only files directly in `folder` are considered. `keep` is matched against the stored
        // key, so `present` must spell paths the same way they were cached.
        return QFileInfo(path).absolutePath() + QLatin1Char('/') == prefix && !keep.contains(path);
    });
}

qsizetype LogRunsCache::size() const {
    std::lock_guard lock(m_mutex);
    return m_entries.size();
}

void LogRunsCache::clear() {
    std::lock_guard lock(m_mutex);
    m_entries.clear();
}

} // namespace quillet
