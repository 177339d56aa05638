#include "core/JsonPreferencesStore.h"

#include "core/SafeFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillet {
namespace {

void say(const QString& line) {
    std::fprintf(stdout, "[Preferences] %s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

// Holds an exclusive advisory lock on a file beside the preferences while a save reads, merges
// and writes them, so that two processes saving at once never lose each other's keys. The lock
// file itself is never removed: removing it would let a third process lock a new one.
class SaveLock {
public:
    explicit SaveLock(const QString& preferences) {
        const QFileInfo info(preferences);
        const QString lock =
            info.dir().filePath(QLatin1Char('.') + info.fileName() + QStringLiteral(".lock"));
        m_fd = ::open(QFile::encodeName(lock).constData(),
                      O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        // Without a lock file (a read-only folder) the save goes on unlocked; it fails anyway.
        while (m_fd >= 0 && ::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~SaveLock() {
        if (m_fd >= 0)
            ::close(m_fd); // releases the lock
    }
    SaveLock(const SaveLock&) = delete;
    SaveLock& operator=(const SaveLock&) = delete;

private:
    int m_fd = -1;
};

} // namespace

JsonPreferencesStore::JsonPreferencesStore(QString path, Access access)
    : m_path(std::move(path))
    , m_readOnly(access == Access::readOnly) {
    switch (readFile(m_values, m_stamp)) {
    case Read::missing:
    case Read::read:
        return;
    case Read::unreadable:
        // Unreadable for now (a FIFO, no permission): the values stay at their defaults for
        // this run, and the file is not replaced by the first change either.
        m_readOnly = true;
        say(QStringLiteral("cannot read %1; changes are kept for this run only").arg(m_path));
        m_problem = QStringLiteral("Your settings file %1 cannot be read — Quillet uses its "
                                   "defaults, and changes last for this run only.")
                        .arg(m_path);
        return;
    case Read::malformed:
        if (!m_readOnly) // not ours to move otherwise
            setAside();
        return;
    }
}

JsonPreferencesStore::Read JsonPreferencesStore::readFile(QJsonObject& values, Stamp& stamp) const {
    struct stat info {};
    if (::stat(QFile::encodeName(m_path).constData(), &info) != 0)
        return Read::missing; // no preferences yet
    stamp = {qint64(info.st_ino), qint64(info.st_size),
             qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec,
             qint64(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec};
    QByteArray bytes;
    if (!SafeFiles::readRegularFile(m_path, kMaxPreferencesBytes, bytes).ok())
        return Read::unreadable;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (bytes.size() > kMaxPreferencesBytes || error.error != QJsonParseError::NoError ||
        !document.isObject())
        return Read::malformed;
    values = document.object();
    return Read::read;
}

void JsonPreferencesStore::setAside() const {
    // Keep the damaged file for the user instead of overwriting it with the next change.
    const QString aside = m_path + QStringLiteral(".unreadable");
    QFile::remove(aside);
    QFile::rename(m_path, aside);
    say(QStringLiteral("unreadable, set aside as %1").arg(aside));
    m_problem = QStringLiteral("Your settings file could not be read and was set aside as %1 — "
                               "Quillet starts from its defaults.")
                    .arg(aside);
}

void JsonPreferencesStore::refresh() const {
    struct stat info {};
    if (::stat(QFile::encodeName(m_path).constData(), &info) != 0)
        return; // gone: what was read stays
    const Stamp now{qint64(info.st_ino), qint64(info.st_size),
                    qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec,
                    qint64(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec};
    if (now == m_stamp)
        return;
    QJsonObject values;
    Stamp stamp;
    // A file half-way through a hand edit, or unreadable for now, changes nothing yet.
    if (readFile(values, stamp) != Read::read)
        return;
    for (auto it = m_unsaved.begin(); it != m_unsaved.end(); ++it) {
        if (it.value())
            values.insert(it.key(), *it.value());
        else
            values.remove(it.key());
    }
    m_values = values;
    m_stamp = stamp;
}

QJsonValue JsonPreferencesStore::value(const QString& key) const {
    refresh();
    return m_values.value(key);
}

void JsonPreferencesStore::setValue(const QString& key, const QJsonValue& value) {
    change(key, value);
}

void JsonPreferencesStore::remove(const QString& key) {
    refresh();
    if (!m_values.contains(key))
        return;
    change(key, std::nullopt);
}

void JsonPreferencesStore::change(const QString& key, const std::optional<QJsonValue>& value) {
    m_unsaved.insert(key, value);
    if (value)
        m_values.insert(key, *value);
    else
        m_values.remove(key);
    if (m_readOnly)
        return;

    // A failed save keeps the change in memory for this run and the file as it was; the next
    // change tries again with it.
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    const SaveLock lock(m_path);
    QJsonObject merged;
    Stamp stamp;
    switch (readFile(merged, stamp)) {
    case Read::missing:
    case Read::read:
        break;
    case Read::unreadable:
        return say(QStringLiteral("not saved: cannot read %1").arg(m_path));
    case Read::malformed:
        setAside();
        merged = m_values; // the last good state, with this store's changes
        break;
    }
    for (auto it = m_unsaved.begin(); it != m_unsaved.end(); ++it) {
        if (it.value())
            merged.insert(it.key(), *it.value());
        else
            merged.remove(it.key());
    }
    const SafeFiles::Result saved =
        SafeFiles::writeAtomically(m_path, QJsonDocument(merged).toJson(QJsonDocument::Indented));
    if (!saved.ok())
        return say(QStringLiteral("not saved: ") + saved.error);
    m_unsaved.clear();
    m_values = merged;
    Stamp written;
    QJsonObject ignored;
    if (readFile(ignored, written) == Read::read)
        m_stamp = written;
}

} // namespace quillet
