#pragma once

#include "records/Debrief.h"

#include <QHash>
#include <QStringList>

#include <mutex>

namespace quillet {

// The card runs of each session log, with when each came and the pace of its answer,
// remembered until the file changes, so that counting chronic drops and drawing progress over
// every log ever written rereads only the logs that grew since the last count (in practice
// the current session's). A file counts as changed when its size, its
// modification time or its status-change time differs; a change that kept all three would
// have to rewrite a log to the same length within the same millisecond. Safe to use from
// several threads.
class LogRunsCache {
public:
    // The cache chronicDrops uses unless given another.
    static LogRunsCache& shared();

    struct LoggedRun {
        Debrief::CardRun run;
        QDateTime at; // when the card surfaced
        std::optional<double> wordsPerMinute;
        bool operator==(const LoggedRun&) const = default;
    };

    // summarize(readRecords(path)).runs, from memory when the file is unchanged.
    QList<Debrief::CardRun> runs(const QString& path);
    // The same runs with their time and pace.
    QList<LoggedRun> loggedRuns(const QString& path);

    // Reads every log of `folder` not yet remembered. Run once on a worker thread at start-up,
    // it spares the first count on the interface thread from reading every log.
    void warm(const QString& folder);

    // Forgets the files of `folder` that are not in `present`.
    void forgetOthers(const QString& folder, const QStringList& present);

    qsizetype size() const;
    void clear();

private:
    struct Stamp {
        qint64 size = -1;
        qint64 modifiedMs = 0;
        qint64 changedMs = 0;
        bool operator==(const Stamp&) const = default;
    };
    struct Entry {
        Stamp stamp;
        QList<LoggedRun> runs;
    };
    static Stamp stampOf(const QString& path);

    mutable std::mutex m_mutex;
    QHash<QString, Entry> m_entries;
};

} // namespace quillet
