#include "records/SessionLog.h"

#include "core/AppIdentity.h"
#include "core/SafeFiles.h"

#include <QDir>

#include <cerrno>
#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

namespace quillet {

SessionLog::SessionLog(QString directory, Clock clock)
    : m_directory(std::move(directory))
    , m_clock(std::move(clock))
    , m_queue(QStringLiteral("%1.sessionlog")
                  .arg(QLatin1String(kAppIdentifier))
                  .toLower()
                  .toStdString()) {}

SessionLog::~SessionLog() {
    m_queue.sync([] {}); // every record submitted so far reaches the file
}

void SessionLog::write(SessionRecord record) {
    m_queue.post([this, record = std::move(record)] { append(record); });
}

void SessionLog::card(const QString& answerID, const QString& via) {
    SessionRecord r;
    r.ts = m_clock();
    r.kind = QStringLiteral("card");
    r.answer = answerID;
    r.via = via;
    write(std::move(r));
}

void SessionLog::dropped(Speaker who, const QString& text) {
    SessionRecord r;
    r.ts = m_clock();
    r.kind = QStringLiteral("dropped");
    r.who = speakerRawValue(who);
    r.text = text;
    write(std::move(r));
}

void SessionLog::flush() {
    m_queue.sync([this] {
        if (!m_handle)
            return;
        ::fsync(m_handle->handle()); // every record was written whole already
    });
}

QString SessionLog::fileURL() const {
    std::lock_guard lock(m_stateMutex);
    return m_fileURL;
}

bool SessionLog::isDisabled() const {
    std::lock_guard lock(m_stateMutex);
    return m_disabled;
}

QString SessionLog::disabledReason() const {
    std::lock_guard lock(m_stateMutex);
    return m_disabledReason;
}

void SessionLog::setFailureHandler(FailureHandler handler) {
    std::lock_guard lock(m_stateMutex);
    m_onFailure = std::move(handler);
}

void SessionLog::setResumeHandler(FailureHandler handler) {
    std::lock_guard lock(m_stateMutex);
    m_onResume = std::move(handler);
}

void SessionLog::retry() {
    const QDateTime now = m_clock();
    m_queue.post([this, now] {
        if (isDisabled())
            resume(now, nullptr);
    });
}

void SessionLog::append(const SessionRecord& record) {
    if (isDisabled()) {
        if (!resume(record.ts, &record))
            ++m_lost;
        return;
    }
    QString error;
    if (!m_handle && !openFile(record.ts, &error))
        return disable(error, record.ts);
    if (!reopenIfRemoved(&error))
        return disable(error, record.ts);
    // One write per record, straight to the descriptor, so a failure shows here with its
    // cause, and a record cut short is cut off again.
    const SafeFiles::Result written =
        SafeFiles::appendLines(m_handle->handle(), encodeRecordLine(record));
    if (!written.ok())
        return disable(written.error, record.ts);
}

// A write goes through again: first a record of the gap, so that whoever reads the log knows
// what it misses and why, in one write with the record that comes next (a gap noted without
// the record would only open the next gap). Quiet when the cause is still there.
bool SessionLog::resume(const QDateTime& at, const SessionRecord* next) {
    QString error;
    if (!m_handle && !openFile(at, &error))
        return false;
    if (!reopenIfRemoved(&error))
        return false;
    const QString gap = QStringLiteral("%1; %2 record%3 lost from %4 to %5 UTC")
                            .arg(m_failure)
                            .arg(m_lost)
                            .arg(m_lost == 1 ? QString() : QStringLiteral("s"))
                            .arg(m_failedAt.toUTC().toString(QStringLiteral("HH:mm:ss")),
                                 at.toUTC().toString(QStringLiteral("HH:mm:ss")));
    SessionRecord record;
    record.ts = at;
    record.kind = QStringLiteral("gap");
    record.text = gap;
    QByteArray lines = encodeRecordLine(record);
    if (next)
        lines += encodeRecordLine(*next);
    if (!SafeFiles::appendLines(m_handle->handle(), lines).ok())
        return false;
    m_gaps.append(gap);
    const QString note = m_gaps.join(QStringLiteral("; "));
    markIncomplete(note);
    std::fprintf(stdout, "[SessionLog] resumed: %s\n", gap.toUtf8().constData());
    std::fflush(stdout);
    m_failure.clear();
    m_lost = 0;
    std::lock_guard lock(m_stateMutex);
    m_disabled = false;
    m_disabledReason = note;
    if (m_onResume)
        m_onResume(note);
    return true;
}

void SessionLog::markIncomplete(const QString& why) {
    const QString file = fileURL();
    if (file.isEmpty())
        return;
    // Best effort: an empty file still marks the log on a disk too full for the reason.
    QFile marker(incompleteMarker(file));
    if (marker.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        marker.write(why.toUtf8());
}

bool SessionLog::reopenIfRemoved(QString* error) {
    struct stat info {};
    if (::fstat(m_handle->handle(), &info) != 0 || info.st_nlink > 0)
        return true; // still in place (a failing fstat leaves the write to report)
    // The file (or its whole folder) was deleted: writing on would pile records into a file
    // nobody can reach. The records so far are still readable through the open descriptor,
    // so they go into a new file of the same name, in the folder made again.
    const QString path = fileURL();
    auto file = std::make_unique<QFile>(path);
    if (const SafeFiles::Result made = SafeFiles::makeFolder(m_directory); !made.ok()) {
        *error = QStringLiteral("the logs folder %1 was removed and cannot be made again: %2")
                     .arg(m_directory, made.error);
        return false;
    }
    if (!file->open(QIODevice::ReadWrite | QIODevice::NewOnly | QIODevice::Unbuffered)) {
        *error = QStringLiteral("%1 was removed and cannot be made again: %2")
                     .arg(path, file->errorString());
        return false;
    }
    QByteArray block(64 * 1024, Qt::Uninitialized);
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(m_handle->handle(), block.data(), std::size_t(block.size()), at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *error = qt_error_string(errno);
            return false;
        }
        if (n == 0)
            break;
        const SafeFiles::Result copied =
            SafeFiles::appendLines(file->handle(), QByteArrayView(block.constData(), n));
        if (!copied.ok()) {
            *error = copied.error;
            return false;
        }
        at += n;
    }
    m_handle = std::move(file);
    std::fprintf(stdout, "[SessionLog] %s was removed; written again\n", path.toUtf8().constData());
    std::fflush(stdout);
    return true;
}

bool SessionLog::openFile(const QDateTime& ts, QString* error) {
    QDir dir(m_directory);
    if (const SafeFiles::Result made = SafeFiles::makeFolder(m_directory); !made.ok()) {
        *error = QStringLiteral("cannot create folder %1: %2").arg(m_directory, made.error);
        return false;
    }
    // Two runs that start within the same second get the same stamp; the later one takes
    // the next free "_N" suffix instead of truncating the other's file ("_" sorts after
    // ".", so name order still puts the later file first).
    const QString base = QStringLiteral("session-") + fileStamp(ts);
    for (int attempt = 1; attempt <= 1000; ++attempt) {
        const QString name = base +
                             (attempt == 1 ? QString() : QStringLiteral("_%1").arg(attempt)) +
                             QStringLiteral(".jsonl");
        auto file = std::make_unique<QFile>(dir.filePath(name));
        // Readable too: should the folder be deleted under it, the records are copied back.
        if (file->open(QIODevice::ReadWrite | QIODevice::NewOnly | QIODevice::Unbuffered)) {
            m_handle = std::move(file);
            std::lock_guard lock(m_stateMutex);
            m_fileURL = m_handle->fileName();
            return true;
        }
        if (!file->exists()) {
            *error = file->errorString();
            return false;
        }
    }
    *error = QStringLiteral("no free file name for %1").arg(base);
    return false;
}

void SessionLog::disable(const QString& reason, const QDateTime& at) {
    std::fprintf(stdout, "[SessionLog] disabled: %s\n", reason.toUtf8().constData());
    std::fflush(stdout);
    m_failure = reason;
    m_failedAt = at;
    m_lost = 1; // the record that failed
    if (m_handle)
        markIncomplete(QStringList(m_gaps + QStringList{reason}).join(QStringLiteral("; ")));
    std::lock_guard lock(m_stateMutex);
    m_disabled = true;
    m_disabledReason = reason;
    if (m_onFailure)
        m_onFailure(reason);
}

} // namespace quillet
