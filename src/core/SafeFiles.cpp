#include "core/SafeFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace quillet::SafeFiles {
namespace {

constexpr int kTemporarySuffixLength = 6;

Result systemError(int code) {
    return {qt_error_string(code)};
}

// Closes the descriptor when it goes out of scope, unless closed already.
class Descriptor {
public:
    explicit Descriptor(int fd)
        : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }
    // Some file systems (NFS) report a failed write-back only here.
    int close() { return ::close(std::exchange(m_fd, -1)); }

private:
    int m_fd;
};

Result syncFolder(const QString& folder) {
    Descriptor fd(
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0 || ::fsync(fd.get()) != 0)
        return systemError(errno);
    return {};
}

QString temporaryPrefix(const QString& name) {
    return QLatin1Char('.') + name + QLatin1Char('.');
}

// A new temporary file beside the target, ".<name>.XXXXXX". Created with the usual mode, so
// the user's umask applies as it would to any new file; `temporary` receives its path.
Descriptor createTemporary(const QString& folder, const QString& name, QByteArray& temporary) {
    static constexpr char kLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    const QByteArray prefix = QFile::encodeName(folder + QLatin1Char('/') + temporaryPrefix(name));
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = prefix;
        for (int i = 0; i < kTemporarySuffixLength; ++i)
            temporary.append(kLetters[QRandomGenerator::global()->bounded(62)]);
        const int fd = ::open(temporary.constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0 || errno != EEXIST)
            return Descriptor(fd);
    }
    errno = EEXIST;
    return Descriptor(-1);
}

void removeStaleTemporaries(const QString& folder, const QString& name) {
    const QString prefix = temporaryPrefix(name);
    const QDateTime stale = QDateTime::currentDateTimeUtc().addSecs(-kStaleTemporarySeconds);
    const QDir dir(folder);
    // Compared by hand, not as a wildcard: the target's own name may hold '*' or '['.
    for (const QString& entry : dir.entryList(QDir::Files | QDir::Hidden | QDir::System))
        if (entry.size() == prefix.size() + kTemporarySuffixLength && entry.startsWith(prefix) &&
            QFileInfo(dir.filePath(entry)).lastModified().toUTC() < stale)
            QFile::remove(dir.filePath(entry)); // a failure only leaves it for the next write
}

// The file an atomic write of `path` replaces: `path` itself, or the regular file a link names.
// On refusal, `error` says why and the caller writes nothing.
QString writeTarget(const QString& path, const WriteOptions& options, Result& error) {
    const QByteArray encoded = QFile::encodeName(path);
    struct stat entry {};
    if (::lstat(encoded.constData(), &entry) != 0)
        return path; // nothing there yet: a new file
    if (!S_ISLNK(entry.st_mode)) {
        if (!S_ISREG(entry.st_mode))
            error = {QStringLiteral("%1 is not a regular file (a folder, a device or a FIFO); it "
                                    "was left as it is")
                         .arg(path)};
        return path;
    }
    char resolved[PATH_MAX];
    if (!::realpath(encoded.constData(), resolved)) {
        const QString target = QFileInfo(path).symLinkTarget();
        error = {QStringLiteral("%1 is a link to %2, which does not exist; the link was left as "
                                "it is")
                     .arg(path, target)};
        return {};
    }
    const QString target = QFile::decodeName(resolved);
    struct stat info {};
    if (::stat(resolved, &info) != 0 || !S_ISREG(info.st_mode)) {
        error = {QStringLiteral("%1 is a link to %2, which is not a regular file; the link was "
                                "left as it is")
                     .arg(path, target)};
        return {};
    }
    if (!options.linksWithin.isEmpty()) {
        char folder[PATH_MAX];
        const QString within =
            ::realpath(QFile::encodeName(options.linksWithin).constData(), folder)
                ? QFile::decodeName(folder)
                : options.linksWithin;
        if (!target.startsWith(within + QLatin1Char('/'))) {
            error = {QStringLiteral("%1 is a link to %2, outside %3; the link was left as it is")
                         .arg(path, target, options.linksWithin)};
            return {};
        }
    }
    return target;
}

} // namespace

Result writeAll(int fd, QByteArrayView data) {
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, std::size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return systemError(errno);
        if (n == 0)
            return systemError(ENOSPC); // a write that makes no progress has nowhere to go
        done += n;
    }
    return {};
}

Result writeAtomically(const QString& path, QByteArrayView data, const WriteOptions& options) {
    // Through a link to the file it names, so that a linked file stays linked.
    Result refused;
    const QString resolved = writeTarget(path, options, refused);
    if (!refused.ok())
        return refused;
    const QFileInfo info(resolved);
    const QString folder = info.absolutePath();
    const QString name = info.fileName();
    const QByteArray target = QFile::encodeName(info.absoluteFilePath());
    removeStaleTemporaries(folder, name);

    QByteArray temporary;
    Descriptor fd = createTemporary(folder, name, temporary);
    if (fd.get() < 0)
        return systemError(errno);
    Result result = writeAll(fd.get(), data);
    struct stat existing {};
    if (result.ok() && ::stat(target.constData(), &existing) == 0 &&
        ::fchmod(fd.get(), (existing.st_mode & 07777) | S_IRUSR | S_IWUSR) != 0)
        result = systemError(errno); // the replacement keeps the file's permissions
    if (result.ok() && ::fsync(fd.get()) != 0)
        result = systemError(errno);
    if (result.ok() && fd.close() != 0)
        result = systemError(errno);
    if (result.ok() && ::rename(temporary.constData(), target.constData()) != 0)
        result = systemError(errno);
    if (!result.ok()) {
        ::unlink(temporary.constData());
        return result;
    }
    return syncFolder(folder);
}

Result removeDurably(const QString& path) {
    if (::unlink(QFile::encodeName(path).constData()) != 0)
        return systemError(errno);
    return syncFolder(QFileInfo(path).absolutePath());
}

Result appendLines(int fd, QByteArrayView lines) {
    const off_t before = ::lseek(fd, 0, SEEK_END);
    if (before < 0)
        return systemError(errno);
    Result written = writeAll(fd, lines);
    if (!written.ok()) {
        // Best effort: when even the cut fails, the reader skips the broken line anyway.
        while (::ftruncate(fd, before) != 0 && errno == EINTR) {
        }
    }
    return written;
}

Result appendLinesToFile(const QString& path, QByteArrayView lines) {
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return systemError(errno);
    struct stat info {};
    Result result;
    if (::fstat(fd, &info) != 0) {
        result = systemError(errno);
    } else if (!S_ISREG(info.st_mode)) {
        result = {QStringLiteral("not a regular file")};
    } else {
        QByteArray joined;
        char last = '\n';
        if (info.st_size > 0 && ::pread(fd, &last, 1, info.st_size - 1) != 1)
            last = '\n';
        if (last != '\n')
            joined.append('\n');
        joined.append(lines.data(), lines.size());
        result = appendLines(fd, joined);
    }
    ::close(fd);
    return result;
}

Result openRegularDescriptor(const QString& path, int& fd) {
    // Non-blocking, so that opening a FIFO with no writer returns at once; the descriptor is
    // checked before anything is read from it.
    fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return systemError(errno);
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int code = errno;
        ::close(fd);
        fd = -1;
        return systemError(code);
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        fd = -1;
        return {S_ISDIR(info.st_mode) ? QStringLiteral("is a folder")
                                      : QStringLiteral("not a regular file")};
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return {};
}

Result openRegularFile(QFile& file) {
    // The program's own resources (":/…") are compiled in: no descriptor, never special.
    if (file.fileName().startsWith(QLatin1Char(':')))
        return file.open(QIODevice::ReadOnly) ? Result{} : Result{file.errorString()};
    int fd = -1;
    if (Result opened = openRegularDescriptor(file.fileName(), fd); !opened.ok())
        return opened;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return {file.errorString()};
    }
    return {};
}

Result readRegularFile(const QString& path, qint64 maxBytes, QByteArray& contents) {
    QFile file(path);
    if (Result opened = openRegularFile(file); !opened.ok())
        return opened;
    contents = file.read(maxBytes + 1);
    if (file.error() != QFileDevice::NoError)
        return {file.errorString()};
    return {};
}

Result makeFolder(const QString& path) {
    std::error_code error;
    std::filesystem::create_directories(
        std::filesystem::path(QFile::encodeName(path).toStdString()), error);
    // create_directories reports an existing folder as success, an existing file as failure.
    if (!error)
        return {};
    // "File exists" says nothing of a broken link in the way: it is named as what it is.
    struct stat entry {};
    for (QString at = QDir::cleanPath(QFileInfo(path).absoluteFilePath()); !at.isEmpty();) {
        const QByteArray name = QFile::encodeName(at);
        if (::lstat(name.constData(), &entry) == 0) {
            struct stat info {};
            if (S_ISLNK(entry.st_mode) && ::stat(name.constData(), &info) != 0)
                return {QStringLiteral("%1 is a link to %2, which does not exist")
                            .arg(at, QFileInfo(at).symLinkTarget())};
            break; // something else is in the way: the system says what
        }
        const QString parent = QFileInfo(at).path();
        at = parent == at ? QString() : parent;
    }
    return {QString::fromStdString(error.message())};
}

bool isRegularFile(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace quillet::SafeFiles
