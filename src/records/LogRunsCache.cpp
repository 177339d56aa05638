#include "records/LogRunsCache.h"

#include <QFileInfo>
#include <QSet>

namespace quillet {

LogRunsCache& LogRunsCache::shared() {
    static LogRunsCache cache;
    return cache;
}

LogRunsCache::Stamp LogRunsCache::stampOf(const QString& path) {
    const QFileInfo info(path);
    return {info.size(), info.lastModified().toMSecsSinceEpoch(),
            info.metadataChangeTime().toMSecsSinceEpoch()};
}

QList<Debrief::CardRun> LogRunsCache::runs(const QString& path) {
    // Stamped before reading: a write during the read leaves a stamp that no longer matches,
    // so the next call reads the file again.
    const Stamp stamp = stampOf(path);
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_entries.constFind(path);
        if (it != m_entries.constEnd() && it->stamp == stamp)
            return it->runs;
    }
    QList<Debrief::CardRun> runs = Debrief::summarize(Debrief::readRecords(path)).runs;
    std::lock_guard lock(m_mutex);
    m_entries.insert(path, {stamp, runs});
    return runs;
}

void LogRunsCache::warm(const QString& folder) {
    for (const QString& file : Debrief::logFiles(folder))
        runs(file);
}

void LogRunsCache::forgetOthers(const QString& folder, const QStringList& present) {
    const QSet<QString> keep(present.cbegin(), present.cend());
    const QString prefix = QFileInfo(folder).absoluteFilePath() + QLatin1Char('/');
    std::lock_guard lock(m_mutex);
    m_entries.removeIf([&](const QHash<QString, Entry>::iterator& it) {
        const QString& path = it.key();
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
