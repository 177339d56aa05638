#include "core/SafeFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace quillet::SafeFiles {
namespace {

Result systemError(int code) {
    return {qt_error_string(code)};
}

// Writes every byte, going on after short writes; errno's cause on failure.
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

void syncFolder(const QString& folder) {
    const int fd =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd); // the rename is done; a folder that cannot be synced has no better fallback
    ::close(fd);
}

} // namespace

Result writeAtomically(const QString& path, QByteArrayView data) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {file.errorString()};
    // The bytes go straight to the descriptor: QSaveFile buffers small writes and does not
    // report the failure of the final flush when it commits.
    if (Result written = writeAll(file.handle(), data); !written.ok()) {
        file.cancelWriting();
        return written;
    }
    if (::fsync(file.handle()) != 0) {
        const int code = errno;
        file.cancelWriting();
        return systemError(code);
    }
    if (!file.commit())
        return {file.errorString()};
    syncFolder(QFileInfo(path).absolutePath());
    return {};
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
    if (error)
        return {QString::fromStdString(error.message())};
    return {};
}

bool isRegularFile(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace quillet::SafeFiles
