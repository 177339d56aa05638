/*
 * Listens on a Unix stream socket made directly with the system calls, and wraps each accepted
 * descriptor in a QLocalSocket. listen binds and records the socket file's device and inode. A
 * QSocketNotifier on the listening descriptor drives acceptPending, and the check timer rebinds
 * whenever the file at the path is gone or no longer that inode. Each connection sends lines
 * ending in a blank line, gets "ok\n" back and is closed, and its non-empty lines go out through
 * received. Connections are bounded in number, size and lifetime.
 */
#include "app/shell/InstanceServer.h"

#include <QFile>
#include <QLocalSocket>
#include <QSocketNotifier>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace quillet::shell {

namespace {
// Pause after accept fails for lack of resources, before the notifier is enabled again.
constexpr int kAcceptRetryMs = 250;
const QByteArray kConfirmation = QByteArrayLiteral("ok\n");

void say(const QString& line) {
    std::printf("[Instance] %s\n", qPrintable(line));
    std::fflush(stdout);
}

QString whatIsThere(const struct stat& info) {
    if (S_ISDIR(info.st_mode))
        return QStringLiteral("a directory");
    if (info.st_uid != ::getuid())
        return QStringLiteral("another user's file");
    return QStringLiteral("a file that is not a socket");
}
} // namespace

// After the pause, the retry timer enables the notifier again and drains every pending connection
// at once.
InstanceServer::InstanceServer(QObject* parent)
    : QObject(parent) {
    m_check.setInterval(kCheckIntervalMs);
    connect(&m_check, &QTimer::timeout, this, &InstanceServer::check);
    m_acceptRetry.setSingleShot(true);
    m_acceptRetry.setInterval(kAcceptRetryMs);
    connect(&m_acceptRetry, &QTimer::timeout, this, [this] {
        if (m_notifier)
            m_notifier->setEnabled(true);
        acceptPending();
    });
}

// Open connections are aborted first. The socket file is unlinked only when its device and inode
// still match the one this object bound.
InstanceServer::~InstanceServer() {
    for (const QPointer<QLocalSocket>& socket : std::as_const(m_connections))
        if (socket)
            socket->abort();
    if (m_fd < 0)
        return;
    // Only our own socket file goes; one that replaced it belongs to someone else.
    struct stat info {};
    const QByteArray native = QFile::encodeName(m_path);
    if (::lstat(native.constData(), &info) == 0 && info.st_dev == m_device &&
        info.st_ino == m_inode)
        ::unlink(native.constData());
    closeSocket();
}

// m_path is kept even when binding fails. The check timer starts only on success, so a failed
// listen makes no later attempts.
bool InstanceServer::listen(const QString& path, QString* why) {
    m_path = path;
    if (!bindSocket(why))
        return false;
    m_check.start();
    return true;
}

// The path must be shorter than sun_path, which leaves a NUL from the zeroed address. A leftover
// socket of this user's is unlinked first, since bind would fail while it exists. On any failure
// the new descriptor is closed and m_fd is left as it was.
bool InstanceServer::bindSocket(QString* why) {
    const QByteArray native = QFile::encodeName(m_path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (native.size() >= qsizetype(sizeof address.sun_path)) {
        *why = QStringLiteral("the path is too long for a socket");
        return false;
    }
    std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
    struct stat info {};
    if (::lstat(native.constData(), &info) == 0) {
        // Only the lock holder listens, so a socket of ours here was left by a run that ended.
        if (!S_ISSOCK(info.st_mode) || info.st_uid != ::getuid()) {
            *why = QStringLiteral("the path is taken by ") + whatIsThere(info);
            return false;
        }
        ::unlink(native.constData());
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        *why = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // Backlog of 16 pending connections. chmod restricts the file to its owner, and the final
    // lstat records the identity that check and the destructor compare against.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 16) != 0 || ::chmod(native.constData(), 0600) != 0 ||
        ::lstat(native.constData(), &info) != 0) {
        *why = QString::fromLocal8Bit(std::strerror(errno));
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_device = info.st_dev;
    m_inode = info.st_ino;
    m_notifier = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &InstanceServer::acceptPending);
    return true;
}

// The notifier is deleted before the descriptor is closed so it never watches a closed descriptor.
// Calling this twice is harmless.
void InstanceServer::closeSocket() {
    delete m_notifier;
    m_notifier = nullptr;
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

// The listening socket is non-blocking, so this loops until accept reports EAGAIN. EINTR and
// ECONNABORTED just try the next connection.
void InstanceServer::acceptPending() {
    while (m_fd >= 0) {
        const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return;
            // Out of descriptors (or memory): the caller waits in the backlog. The notifier
            // would fire again at once, so it rests until the retry.
            if (!m_acceptRetry.isActive())
                m_acceptRetry.start();
            if (m_notifier)
                m_notifier->setEnabled(false);
            return;
        }
        // Entries whose QPointer went null after deleteLater are dropped so the limit counts only
        // live connections.
        m_connections.removeAll(nullptr);
        if (m_connections.size() >= kMaxConnections) {
            ::close(fd); // the caller tries again; the held connections time out
            continue;
        }
        auto* socket = new QLocalSocket(this);
        if (!socket->setSocketDescriptor(fd)) {
            ::close(fd);
            delete socket;
            continue;
        }
        m_connections.append(socket);
        serve(socket);
    }
}

// The socket is deleted either on disconnect or when the timeout aborts it, whichever comes first.
// The timer uses the socket as its context, so it never fires after the socket is gone.
void InstanceServer::serve(QLocalSocket* socket) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    QTimer::singleShot(kConnectionTimeoutMs, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        // More than kMaxMessage buffered bytes drops the connection. peek leaves the bytes
        // buffered, so each readyRead re-examines the whole message: "a\nb\n\n" gives ["a", "b"],
        // while "a\nb\n" waits for more.
        if (socket->bytesAvailable() > kMaxMessage) {
            socket->abort();
            socket->deleteLater();
            return;
        }
        const QByteArray message = socket->peek(kMaxMessage);
        if (!message.endsWith("\n\n"))
            return; // more to come
        // Discards the buffered bytes, which peek left in place.
        socket->readAll();
        QStringList lines;
        for (const QByteArray& line : message.split('\n'))
            if (!line.isEmpty())
                lines.append(QString::fromUtf8(line));
        socket->write(kConfirmation);
        socket->flush();
        socket->disconnectFromServer();
        // Emitted after the confirmation is written, so the caller is answered whatever the slots
        // do.
        emit received(lines);
    });
}

// Runs every kCheckIntervalMs. When the server is not listening (an earlier rebind failed), each
// tick tries again. Such failures are logged only on the tick that lost the socket, while every
// successful rebind is logged.
void InstanceServer::check() {
    const QByteArray native = QFile::encodeName(m_path);
    struct stat info {};
    const bool ours = m_fd >= 0 && ::lstat(native.constData(), &info) == 0 &&
                      info.st_dev == m_device && info.st_ino == m_inode;
    if (ours)
        return;
    const bool wasListening = m_fd >= 0;
    closeSocket();
    QString why;
    if (bindSocket(&why)) {
        say(QStringLiteral("%1 went away; listening on it again").arg(m_path));
    } else if (wasListening) {
        say(QStringLiteral("%1 went away and can't be made again (%2); trying again")
                .arg(m_path, why));
    }
}

} // namespace quillet::shell
