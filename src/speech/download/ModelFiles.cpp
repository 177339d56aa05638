/*
 * Keeps two processes from fetching or making the same model at once, and clears away what
 * interrupted transfers leave behind. Each model folder has a hidden sibling lock file that is
 * locked with an exclusive flock. Lock holds that lock for its lifetime, polling for it while a
 * cancellation can end the wait, and tryTake takes it only when it is free. Part files get random
 * suffixes and are opened exclusively. removeLeftovers takes each folder's lock before deleting
 * its parts and the folder itself if empty, so any folder in use is skipped.
 */
#include "speech/download/ModelFiles.h"

#include "speech/Recognizer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <unistd.h>

namespace quillet::ModelFiles {
namespace {

// Shared by createPart and isPart, so that every name created here is later recognised as a part.
const QString kPartMarker = QStringLiteral(".part.");

int openLockFile(const QString& folder) {
    // O_CREAT lets whichever process comes first create the lock file. O_NOFOLLOW makes the open
    // fail instead of following a symlink placed at that path.
    return ::open(QFile::encodeName(lockFile(folder)).constData(),
                  O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
}

// Retries only when a signal interrupts the call. Every other failure returns false, including the
// one for a lock that another descriptor holds.
bool takeNow(int fd) {
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

} // namespace

// For example, "/r/models/o/n/id" gives "/r/models/o/n/.id.lock", which sits beside the folder
// rather than inside it.
QString lockFile(const QString& folder) {
    const QFileInfo info(folder);
    return info.dir().filePath(QLatin1Char('.') + info.fileName() + QStringLiteral(".lock"));
}

Lock::Lock(const QString& folder, const std::function<void()>& waiting,
           const std::shared_ptr<Cancellation>& cancellation) {
    m_fd = openLockFile(folder);
    if (m_fd < 0)
        throw SpeechError(QStringLiteral("cannot lock the model %1: %2")
                              .arg(lockFile(folder), QString::fromLocal8Bit(std::strerror(errno))));
    if (takeNow(m_fd))
        return;
    // Runs only after the first try has failed, so a free lock never reports a wait.
    if (waiting)
        waiting();
    // flock cannot be interrupted by a cancellation, so the lock is tried again a few times a
    // second; the wait between tries ends at once when the owner cancels.
    std::mutex mutex;
    std::condition_variable woken;
    int key = -1;
    if (cancellation)
        key = cancellation->onCancel([&] {
            // Taking the mutex before notifying means the wake-up cannot fall between the waiter
            // checking the predicate and going to sleep.
            std::lock_guard hold(mutex);
            woken.notify_all();
        });
    bool cancelled = false;
    for (;;) {
        if (takeNow(m_fd))
            break;
        std::unique_lock hold(mutex);
        // Returns early on a cancellation. Otherwise the lock is tried again after 200 ms, so a
        // release is noticed within about that long.
        woken.wait_for(hold, std::chrono::milliseconds(200),
                       [&] { return cancellation && cancellation->cancelled(); });
        if (cancellation && cancellation->cancelled()) {
            cancelled = true;
            break;
        }
    }
    // The callback must be removed before `mutex` and `woken` go out of scope, because it holds
    // references to them.
    if (cancellation)
        cancellation->remove(key);
    // An object whose constructor throws is never destroyed, so the descriptor has to be closed
    // here.
    if (cancelled) {
        ::close(std::exchange(m_fd, -1));
        throw SpeechError(QStringLiteral("the model download was cancelled"));
    }
}

Lock::~Lock() {
    if (m_fd >= 0)
        ::close(m_fd);
}

int Lock::tryTake(const QString& folder) {
    const int fd = openLockFile(folder);
    if (fd < 0)
        return -1;
    if (takeNow(fd))
        return fd;
    ::close(fd);
    return -1;
}

int createPart(const QString& folder, const QString& name, QString& path) {
    static constexpr char kLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // Each try draws six of 62 characters. A name that already exists fails with EEXIST and
    // another is drawn, while any other open error returns at once with its errno.
    for (int attempt = 0; attempt < 100; ++attempt) {
        QString suffix;
        for (int i = 0; i < 6; ++i)
            suffix.append(QLatin1Char(kLetters[QRandomGenerator::global()->bounded(62)]));
        // For example, folder F and name "m.bin" give "F/.m.bin.part.Ab3xQ9".
        path = QDir(folder).filePath(QLatin1Char('.') + name + kPartMarker + suffix);
        const int fd = ::open(QFile::encodeName(path).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    // After 100 collisions the caller still sees a meaningful errno.
    errno = EEXIST;
    return -1;
}

bool isPart(const QString& entry) {
    // The current names, and the fixed ".<name>.part" of earlier versions.
    return entry.startsWith(QLatin1Char('.')) &&
           (entry.contains(kPartMarker) || entry.endsWith(QStringLiteral(".part")));
}

qint64 removeParts(const QString& folder) {
    qint64 freed = 0;
    const QDir dir(folder);
    // QDir::Hidden is needed because every part name starts with a dot.
    for (const QFileInfo& entry :
         dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        if (isPart(entry.fileName()) && !entry.isSymLink()) {
            // The size is read before removal, and only files actually removed count toward the
            // total.
            const qint64 size = entry.size();
            if (QFile::remove(entry.filePath()))
                freed += size;
        }
    return freed;
}

void removeLeftovers(const QString& repositoryFolder) {
    const QDir repository(repositoryFolder);
    for (const QFileInfo& entry : repository.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (entry.isSymLink())
            continue;
        // The parts are removed while this lock is held, so no fetch of that model can start in
        // the meantime.
        const int fd = Lock::tryTake(entry.filePath());
        if (fd < 0)
            continue; // being fetched or made right now
        const qint64 freed = removeParts(entry.filePath());
        QDir().rmdir(entry.filePath()); // only when empty: a model stays
        ::close(fd);
        // Prints only when something was freed.
        if (freed > 0) {
            std::fprintf(stdout,
                         "[Transcriber] removed %.1f MB of model parts that an interrupted "
                         "download left in %s\n",
                         double(freed) / 1e6, QFile::encodeName(entry.filePath()).constData());
            std::fflush(stdout);
        }
    }
}

} // namespace quillet::ModelFiles
