#pragma once

#include "bank/Speaker.h"
#include "core/SerialQueue.h"
#include "records/SessionRecord.h"

#include <QFile>

#include <functional>
#include <memory>
#include <mutex>

namespace quillet {

// Appends one JSON line per record to session-<stamp>.jsonl in `directory`, where <stamp> is
// the first record's time. All file work happens on a queue of its own, in submission order,
// so logging never blocks the caller; the first failure switches logging off for the run and
// prints one "[SessionLog] disabled: " line. Records submitted before destruction are written
// before the destructor returns.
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
    bool isDisabled() const;

private:
    void append(const SessionRecord& record);
    bool openFile(const QDateTime& ts, QString* error);
    void disable(const QString& reason);

    QString m_directory;
    Clock m_clock;
    // Touched only on the queue, except the two fields under m_stateMutex.
    std::unique_ptr<QFile> m_handle;
    mutable std::mutex m_stateMutex;
    bool m_disabled = false;
    QString m_fileURL;
    SerialQueue m_queue; // last: it drains before the fields above go away
};

} // namespace quillet
