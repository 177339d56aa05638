/*
 * Decides, per user and product folder, which process runs Quillet, and carries a later launch's
 * options to it. claim() takes the lock file beside the usual socket path, or one inside a private
 * folder when that path is unusable. A second launch calls handOver(), which reads the channel the
 * holder announced in the lock, sends the options and waits for "ok\n", retrying until the lock is
 * free or patience runs out. The holder calls listen() after claim(); it opens the server, falling
 * back to the private folder, announces the server's path in the lock, and re-emits filtered lines
 * as launched().
 */
#include "app/shell/SingleInstance.h"

#include "ui/nook/NookApp.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace quillet::shell {

namespace {

// Pause between hand-over attempts; the last one is cut to whatever is left of the deadline, so a
// wait never overruns it.
constexpr int kRetryMs = 100;

// Flushed at once, so the line is out before a launch that hands over returns and ends.
void say(const QString& line) {
    std::printf("[Instance] %s\n", qPrintable(line));
    std::fflush(stdout);
}

// quillet-<uid>-<hash of the product folder> in the user's runtime folder (the temporary
// folder without one): per product folder, so that separate homes run side by side.
QString basePath(const QString& root) {
    // An unset runtime folder, or one that does not exist, both fall back to the temporary folder.
    QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QDir::tempPath();
    // The first 12 hex digits of SHA-1 over the absolute path, so a relative and an absolute
    // spelling of one product folder share one instance.
    const QByteArray key =
        QCryptographicHash::hash(QDir(root).absolutePath().toUtf8(), QCryptographicHash::Sha1)
            .toHex()
            .left(12);
    // For uid 1000 this gives "<runtime>/quillet-1000-" plus those 12 digits; the callers add
    // ".sock", ".lock" or ".d".
    return QDir(folder).filePath(
        QStringLiteral("quillet-%1-%2").arg(::getuid()).arg(QString::fromLatin1(key)));
}

// The private folder: made if missing, and used only when it is this user's alone.
bool ensurePrivateFolder(const QString& path, QString* why) {
    const QByteArray native = QFile::encodeName(path);
    // EEXIST is accepted here, because an existing entry is checked below instead of trusted.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        *why = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    struct stat info {};
    // lstat does not follow a link, so a symlink fails S_ISDIR. The mask rejects any group or
    // other bit: 0755 fails, 0700 passes.
    if (::lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != ::getuid() || (info.st_mode & 077) != 0) {
        *why = QStringLiteral("%1 is not a folder of this user's alone").arg(path);
        return false;
    }
    return true;
}

// Whether anyone holds the lock at `path` now.
bool lockHeld(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    // A missing file, or a symlink (O_NOFOLLOW makes open fail), counts as not held.
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return false;
    // Only EWOULDBLOCK, a conflicting lock held elsewhere, means held; any shared lock taken here
    // is dropped by the close below.
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

// One attempt: connect, send, wait for the confirmation until `deadline`.
bool sendOnce(const QString& socketPath, const QByteArray& message,
              const QDeadlineTimer& deadline) {
    const QByteArray native = QFile::encodeName(socketPath);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must fit with its terminating zero, which the zero-initialised address supplies.
    if (native.isEmpty() || native.size() >= qsizetype(sizeof address.sun_path))
        return false;
    std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // A full backlog makes connect wait; it waits no longer than the send timeout.
    const qint64 left = std::max<qint64>(1, deadline.remainingTime());
    // Split into seconds and microseconds: 2500 ms left gives {2, 500000}; at least 1 ms, since
    // zero would mean no timeout.
    timeval timeout{time_t(left / 1000), suseconds_t((left % 1000) * 1000)};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    bool confirmed = false;
    // MSG_NOSIGNAL keeps a peer that closed early from raising SIGPIPE here.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        ::send(fd, message.constData(), size_t(message.size()), MSG_NOSIGNAL) ==
            ssize_t(message.size())) {
        QByteArray answer;
        // Reads 16 bytes at a time until a newline, the deadline, end of stream or an error.
        while (!answer.contains('\n') && !deadline.hasExpired()) {
            pollfd wait{fd, POLLIN, 0};
            if (::poll(&wait, 1, int(std::max<qint64>(1, deadline.remainingTime()))) <= 0)
                break;
            char buffer[16];
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0)
                break;
            answer.append(buffer, got);
        }
        // Only exactly "ok\n" confirms; "ok\nx" or a bare "ok" does not.
        confirmed = answer == "ok\n";
    }
    ::close(fd);
    return confirmed;
}

} // namespace

SingleInstance::SingleInstance(const QString& root, QObject* parent)
    : QObject(parent)
    , m_root(root) {}

SingleInstance::~SingleInstance() {
    m_server.reset(); // the socket goes before the lock that vouches for it
    m_lock.reset();
}

QString SingleInstance::socketPath(const QString& root) {
    return basePath(root) + QStringLiteral(".sock");
}

QString SingleInstance::lockPath(const QString& root) {
    return basePath(root) + QStringLiteral(".lock");
}

QString SingleInstance::privateFolder(const QString& root) {
    return basePath(root) + QStringLiteral(".d");
}

SingleInstance::Role SingleInstance::claim() {
    InstanceLock::Outcome outcome{};
    QString why;
    QString path = lockPath(m_root);
    m_lock = InstanceLock::take(path, &outcome, &why);
    // The usual lock path can't be used at all, so the same lock is tried inside the private
    // folder.
    if (outcome == InstanceLock::Outcome::unusable) {
        const QString fallback = QDir(privateFolder(m_root)).filePath(QStringLiteral("lock"));
        say(QStringLiteral("%1 can't be the instance lock (%2); using %3 instead")
                .arg(path, why, fallback));
        QString folderWhy;
        if (!ensurePrivateFolder(privateFolder(m_root), &folderWhy)) {
            say(QStringLiteral("running without the one-instance guard: %1").arg(folderWhy));
            return Role::unguarded;
        }
        path = fallback;
        m_lock = InstanceLock::take(path, &outcome, &why);
    }
    switch (outcome) {
    case InstanceLock::Outcome::taken:
        return Role::first;
    case InstanceLock::Outcome::held:
        // Kept for handOver() and holderPid(), which ask this lock's holder.
        m_heldLock = path;
        return Role::second;
    case InstanceLock::Outcome::unusable:
        break;
    }
    say(QStringLiteral("running without the one-instance guard: %1 can't be the instance lock "
                       "(%2)")
            .arg(path, why));
    return Role::unguarded;
}

qint64 SingleInstance::holderPid() const {
    // Stays 0 when announcedChannel() reports no process.
    qint64 pid = 0;
    InstanceLock::announcedChannel(m_heldLock, &pid);
    return pid;
}

SingleInstance::HandOver SingleInstance::handOver(const QStringList& options,
                                                  int patienceMs) const {
    return handOverTo(m_heldLock, options, patienceMs);
}

SingleInstance::HandOver SingleInstance::handOverTo(const QString& lockPath,
                                                    const QStringList& options, int patienceMs) {
    // One option per line and an empty line to end: ["--pick"] becomes "--pick\n\n", and no
    // options give "\n\n".
    const QByteArray message = options.join(QLatin1Char('\n')).toUtf8() + "\n\n";
    const QDeadlineTimer deadline(patienceMs);
    // The holder may be starting (not yet listening), stopped, or short of descriptors for a
    // while; its lock says it still runs, so this launch waits rather than taking its place.
    while (!deadline.hasExpired()) {
        const QString channel = InstanceLock::announcedChannel(lockPath);
        // Each attempt shares the one deadline, so connecting and waiting never extend the total
        // patience.
        if (!channel.isEmpty() && sendOnce(channel, message, deadline))
            return HandOver::handed;
        // Checked only after a failed send: a holder that is still starting keeps its lock, and
        // this launch keeps trying.
        if (!lockHeld(lockPath))
            return HandOver::nobody;
        std::this_thread::sleep_for(std::chrono::milliseconds(
            std::min<qint64>(kRetryMs, std::max<qint64>(0, deadline.remainingTime()))));
    }
    return HandOver::noAnswer;
}

bool SingleInstance::listen() {
    // Only a process that took the lock listens; second and unguarded ones have none.
    if (!m_lock)
        return false;
    m_server = std::make_unique<InstanceServer>();
    QString why;
    const QString usual = socketPath(m_root);
    bool listening = m_server->listen(usual, &why);
    if (!listening) {
        const QString fallback = QDir(privateFolder(m_root)).filePath(QStringLiteral("socket"));
        QString fallbackWhy;
        if (ensurePrivateFolder(privateFolder(m_root), &fallbackWhy) &&
            m_server->listen(fallback, &fallbackWhy)) {
            say(QStringLiteral("can't listen on %1: %2; listening on %3 instead")
                    .arg(usual, why, fallback));
            listening = true;
        } else {
            say(QStringLiteral("can't listen on %1 (%2) nor on %3 (%4); later launches will "
                               "find this one's lock and wait for it")
                    .arg(usual, why, fallback, fallbackWhy));
        }
    }
    if (!listening) {
        m_server.reset();
        return false;
    }
    // A failed announcement is only reported; the server keeps listening.
    if (!m_lock->announce(m_server->path()))
        say(QStringLiteral("can't write %1: %2")
                .arg(m_lock->path(), QString::fromLocal8Bit(std::strerror(errno))));
    connect(m_server.get(), &InstanceServer::received, this, [this](const QStringList& lines) {
        // Only known launch options pass on, so stray lines from the socket never reach the Nook.
        QStringList options;
        for (const QString& line : lines)
            if (nook::isLaunchOption(line))
                options.append(line);
        emit launched(options);
    });
    return true;
}

} // namespace quillet::shell
