/*
 * Writes and removes files so that the change survives a crash. writeFileAtomically clears old
 * temporaries, writes a hidden temporary beside the target, forces it to disk, renames it over the
 * target and syncs the folder. removeFileDurably unlinks the file and syncs the folder. Descriptor
 * closes whatever a failing step leaves open, and every step reports its failure as text built
 * from errno.
 */
#include "mcp/AtomicFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillet {
namespace {

QString errnoText(const char* what, int error) {
    return QStringLiteral("%1: %2").arg(QLatin1String(what),
                                        QString::fromLocal8Bit(std::strerror(error)));
}

// Closes the descriptor when it goes out of scope, unless released.
class Descriptor {
public:
    // A negative value means there is nothing to close.
    explicit Descriptor(int fd)
        : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }
    // close() reports write-back errors some file systems (NFS) only give here.
    int close() {
        // The descriptor is marked closed even when close fails, so the destructor never closes it
        // a second time.
        const int result = ::close(m_fd);
        m_fd = -1;
        return result;
    }

private:
    int m_fd;
};

QString writeAll(int fd, const QByteArray& bytes) {
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    // write may take fewer bytes than asked, so the loop carries on from where it stopped. A write
    // interrupted by a signal (EINTR) is tried again.
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errnoText("write", errno);
        }
        data += written;
        left -= written;
    }
    return {};
}

QString syncFolder(const QByteArray& folder) {
    // fsync on the folder's own descriptor makes its entries, as changed by rename or unlink,
    // reach the disk.
    Descriptor dir(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0)
        return errnoText("open folder", errno);
    if (::fsync(dir.get()) != 0)
        return errnoText("fsync folder", errno);
    return {};
}

void removeStaleTemporaries(const QString& folder, const QString& name) {
    const QDir dir(folder);
    const QDateTime stale = QDateTime::currentDateTimeUtc().addSecs(-kStaleTemporarySeconds);
    // The pattern matches "." + name + "." followed by six characters, the shape mkostemp gives
    // the temporary. Only entries older than kStaleTemporarySeconds are removed.
    for (const QFileInfo& entry :
         dir.entryInfoList({QLatin1Char('.') + name + QStringLiteral(".??????")},
                           QDir::Files | QDir::Hidden | QDir::System))
        if (entry.lastModified().toUTC() < stale)
            QFile::remove(entry.filePath()); // a failure only leaves it for the next write
}

} // namespace

QString writeFileAtomically(const QString& folder, const QString& name, const QByteArray& bytes) {
    removeStaleTemporaries(folder, name);
    const QByteArray dir = QFile::encodeName(folder);
    const QByteArray target = dir + '/' + QFile::encodeName(name);
    // Hidden and without the ".json" ending, so that nobody listing the folder takes it for a
    // bank while it is being written.
    QByteArray temporary = dir + "/." + QFile::encodeName(name) + ".XXXXXX";
    // mkostemp replaces the six X in temporary in place, so afterwards temporary names the created
    // file for rename and unlink.
    Descriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (fd.get() < 0)
        return errnoText("create temporary file", errno);

    QString error = writeAll(fd.get(), bytes);
    // mkostemp creates the file readable by its owner only, so fchmod widens it to 0644 before it
    // replaces the target. The steps stop at the first error. fsync comes before rename so that
    // the renamed file already holds the bytes.
    if (error.isEmpty() && ::fchmod(fd.get(), 0644) != 0)
        error = errnoText("fchmod", errno);
    if (error.isEmpty() && ::fsync(fd.get()) != 0)
        error = errnoText("fsync", errno);
    if (error.isEmpty() && fd.close() != 0)
        error = errnoText("close", errno);
    if (error.isEmpty() && ::rename(temporary.constData(), target.constData()) != 0)
        error = errnoText("rename", errno);
    if (!error.isEmpty()) {
        ::unlink(temporary.constData());
        return error;
    }
    // The target is already replaced at this point; a failing folder sync is still returned as an
    // error, though the new content is in place.
    return syncFolder(dir);
}

QString removeFileDurably(const QString& folder, const QString& name) {
    const QByteArray dir = QFile::encodeName(folder);
    const QByteArray target = dir + '/' + QFile::encodeName(name);
    if (::unlink(target.constData()) != 0)
        return errnoText("remove", errno);
    return syncFolder(dir);
}

} // namespace quillet
