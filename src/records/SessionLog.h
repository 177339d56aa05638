#pragma once

#include "bank/Speaker.h"
#include "core/SerialQueue.h"
#include "records/SessionRecord.h"

#include <QFile>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>

namespace quillet {

// Appends one JSON line per record to session-<stamp>.jsonl in `directory`, where <stamp> is
// the first record's time. All file work happens on a queue of its own, in submission order,
// so logging never blocks the caller. A file whose folder was deleted under it is written
// again, whole, into a recreated folder. Any other failure (a full disk, a read-only folder)
// leaves the file ending on a whole record, prints one "[SessionLog] disabled: " line with the
// system's reason and tells the failure handler. Logging then tries again with every record
// and every retry(); once a write goes through, a "gap" record says how many records were
// lost and why, the resume handler is told, and the file's incompleteness marker keeps the
// gap for the debrief. Records submitted before destruction are written before the destructor
// returns.
class SessionLog {
public:
    using Clock = std::function<QDateTime()>;

    explicit SessionLog(QString directory, Clock clock = &QDateTime::currentDateTimeUtc);
    ~SessionLog();
    SessionLog(const SessionLog&) = delete;
    SessionLog& operator=(const SessionLog&) = delete;

    const QString& directory() const { return m_directory; }
    const std::string& queueLabel() const { return m_queue.label(); }

    void write(SessionRecord record);
    void card(const QString& answerID, const QString& via);
    void dropped(Speaker who, const QString& text);

    // Waits until every record submitted so far is written and committed to storage.
    void flush();

    // The current file; empty until a record opened it, and after opening failed.
    QString fileURL() const;
    // True while records cannot be written: the file, if any, holds only the records before.
    bool isDisabled() const;
    // While disabled, the system's reason; once logging resumed, what the log misses ("No space
    // left on device; 21 records lost from 10:04:12 to 10:05:30 UTC"); empty for a whole log.
    QString disabledReason() const;
    // Tries the write again while disabled, without a record of its own.
    void retry();

    // Called once, on the log's own queue, when logging stops for a failure; the receiver hops
    // to its own thread. An empty handler removes it (owners do that before they go away).
    using FailureHandler = std::function<void(const QString& reason)>;
    void setFailureHandler(FailureHandler handler);
    // Called on the log's own queue when records are written again after a failure, with what
    // the log misses (as disabledReason() then gives it).
    void setResumeHandler(FailureHandler handler);

    // Beside a log file that stopped taking records, a file of this name holds the reason
    // (or nothing, when even that could not be written), so that a debrief made from the log
    // later still knows it is partial.
    static QString incompleteMarker(const QString& logFile) {
        return logFile + QStringLiteral(".incomplete");
    }

private:
    void append(const SessionRecord& record);
    bool openFile(const QDateTime& ts, QString* error);
    bool reopenIfRemoved(QString* error);
    void disable(const QString& reason, const QDateTime& at);
    bool resume(const QDateTime& at, const SessionRecord* next);
    void markIncomplete(const QString& why);

    QString m_directory;
    Clock m_clock;
    // Touched only on the queue, except the two fields under m_stateMutex.
    std::unique_ptr<QFile> m_handle;
    mutable std::mutex m_stateMutex;
    bool m_disabled = false;
    QString m_disabledReason;
    QString m_fileURL;
    FailureHandler m_onFailure;
    FailureHandler m_onResume;
    // On the queue only: the failure under way, since when, the records it cost so far, and
    // the gaps already closed.
    QString m_failure;
    QDateTime m_failedAt;
    qsizetype m_lost = 0;
    QStringList m_gaps;
    SerialQueue m_queue; // last: it drains before the fields above go away
};

} // namespace quillet
