/*
 * Provides a per-user single-instance lock on a file. take opens the path, accepts only a regular
 * file owned by the current user, and takes a non-blocking exclusive flock. The returned object
 * keeps the descriptor, and with it the lock, until it is destroyed. The holder then writes its
 * pid and socket path with announce, and other launches read these back with announcedChannel
 * without touching the lock.
 */
#include "app/shell/InstanceLock.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillet::shell {

namespace {
// Read cap. A longer announcement is cut off and then fails the three-part check below.
constexpr qint64 kMaxAnnouncement = 4096;

QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}
} // namespace

InstanceLock::InstanceLock(int fd, QString path)
    : m_fd(fd)
    , m_path(std::move(path)) {}

InstanceLock::~InstanceLock() {
    // The file stays: removing it would let a launch that opened it a moment ago lock an
    // unlinked file while a third one creates and locks a new one.
    ::close(m_fd);
}

// `outcome` starts as unusable so every early return leaves it meaningful. `why` is set only for
// unusable paths, never for held. Because of O_NOFOLLOW, a symbolic link at the path fails the
// open and is reported by its system error.
std::unique_ptr<InstanceLock> InstanceLock::take(const QString& path, Outcome* outcome,
                                                 QString* why) {
    *outcome = Outcome::unusable;
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        *why = errno == EISDIR ? QStringLiteral("a directory is in the way") : systemError(errno);
        return nullptr;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::getuid()) {
        *why = QStringLiteral("it is not a file of this user's");
        ::close(fd);
        return nullptr;
    }
    // EWOULDBLOCK means another process holds the lock. Any other failure makes the path unusable,
    // with the system's reason.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) {
            *outcome = Outcome::held;
            return nullptr;
        }
        *why = systemError(error);
        return nullptr;
    }
    *outcome = Outcome::taken;
    return std::unique_ptr<InstanceLock>(new InstanceLock(fd, path));
}

// Writes "<pid>\n<socket path>\n" at offset 0. Truncating first keeps a shorter announcement from
// leaving the tail of an older one behind. A reader that comes in between sees empty or partial
// text, which announcedChannel rejects.
bool InstanceLock::announce(const QString& socketPath) {
    const QByteArray text =
        QByteArray::number(qint64(::getpid())) + '\n' + QFile::encodeName(socketPath) + '\n';
    if (::ftruncate(m_fd, 0) != 0)
        return false;
    return ::pwrite(m_fd, text.constData(), size_t(text.size()), 0) == ssize_t(text.size());
}

// O_NONBLOCK keeps the open from waiting if something like a FIFO sits at the path; the fstat
// check then rejects it. Another user's file or a non-regular file reads as empty.
QString InstanceLock::announcedChannel(const QString& path, qint64* pid) {
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return {};
    struct stat info {};
    QByteArray text;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::getuid()) {
        text.resize(kMaxAnnouncement);
        const ssize_t got = ::pread(fd, text.data(), size_t(text.size()), 0);
        text.resize(got > 0 ? got : 0);
    }
    ::close(fd);
    // Whole only with its final line feed: a holder may be writing it right now.
    const QList<QByteArray> lines = text.split('\n');
    // "1234\n/path\n" splits into ["1234", "/path", ""]: three parts, with the last one empty.
    // Text without its final line feed splits into two parts and is rejected. A pid that does not
    // parse comes out as 0.
    if (lines.size() != 3 || !lines[2].isEmpty() || lines[1].isEmpty())
        return {};
    if (pid)
        *pid = lines[0].toLongLong();
    return QFile::decodeName(lines[1]);
}

} // namespace quillet::shell
