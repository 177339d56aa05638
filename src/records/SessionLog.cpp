#include "records/SessionLog.h"

#include "core/AppIdentity.h"

#include <QDir>

#include <cstdio>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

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
        m_handle->flush();
#ifdef Q_OS_UNIX
        ::fsync(m_handle->handle()); // an error here is ignored, as for flush itself
#endif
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

void SessionLog::append(const SessionRecord& record) {
    if (isDisabled())
        return;
    QString error;
    if (!m_handle && !openFile(record.ts, &error))
        return disable(error);
    const QByteArray line = encodeRecordLine(record);
    // Unbuffered: one write per record, so a failure shows here and not at some later flush.
    if (m_handle->write(line) != line.size())
        return disable(m_handle->errorString());
}

bool SessionLog::openFile(const QDateTime& ts, QString* error) {
    QDir dir(m_directory);
    if (!dir.mkpath(QStringLiteral("."))) {
        *error = QStringLiteral("cannot create folder %1").arg(m_directory);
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
        if (file->open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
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

void SessionLog::disable(const QString& reason) {
    {
        std::lock_guard lock(m_stateMutex);
        m_disabled = true;
    }
    std::fprintf(stdout, "[SessionLog] disabled: %s\n", reason.toUtf8().constData());
    std::fflush(stdout);
}

} // namespace quillet
