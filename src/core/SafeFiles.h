#pragma once

#include <QByteArrayView>
#include <QFile>
#include <QString>

namespace quillet::SafeFiles {

// The outcome of a file operation: success, or the system's own words for what went wrong
// ("No space left on device", "Permission denied").
struct Result {
    QString error;
    bool ok() const { return error.isNull(); }
};

// Where an atomic write may go through a link.
struct WriteOptions {
    // When set, a link is followed only to a file inside this folder (a bank link must not
    // let a pushed bank overwrite a file elsewhere).
    QString linksWithin{};
};

// Replaces `path` with `data` as one step: the bytes go to a hidden temporary file beside it
// (".<name>.XXXXXX", which no listing of "*.json" or "*.html" takes for the real thing), which is
// written in full, synced to the disk and renamed over the target, and the folder is synced so
// the rename survives a crash. Any failure removes the temporary file and leaves the old file as
// it was. A link is written through to the file it names, but only to an existing regular file
// (and only inside `options.linksWithin` when set): a link to a device, a FIFO, a folder or
// nothing is refused and left alone, as is anything but a regular file under the name itself.
// The file keeps its permissions, always with its owner's right to read and write it.
// Temporary files of the same target that a writer killed mid-write left are removed once they
// are older than kStaleTemporarySeconds (a younger one may be another writer's, at work).
Result writeAtomically(const QString& path, QByteArrayView data, const WriteOptions& options = {});
inline constexpr int kStaleTemporarySeconds = 600;

// Removes the file `path` and syncs its folder, so the removal survives a crash. A missing file
// is an error ("No such file or directory").
Result removeDurably(const QString& path);

// Writes every byte of `data` to the descriptor `fd`, going on after short and interrupted
// writes.
Result writeAll(int fd, QByteArrayView data);

// Appends whole lines (`lines` ends with a line feed) to the file open for writing behind
// `fd`. A failed append cuts the file back to where it stood, so it still ends on a whole line.
Result appendLines(int fd, QByteArrayView lines);

// Opens `path` and appends `lines` as above. A file left ending mid-line by an earlier crash
// gets a line feed first, so the new record never glues onto the broken one.
Result appendLinesToFile(const QString& path, QByteArrayView lines);

// Opens `path` read-only, returning the descriptor in `fd` (the caller closes it), only when
// it is a regular file.
Result openRegularDescriptor(const QString& path, int& fd);

// Opens `file` (named already) for reading only when it is a regular file: a FIFO, a device
// or a folder under a file's name would block the reader or feed it endlessly. A resource
// path (":/…") opens as a resource.
Result openRegularFile(QFile& file);

// Reads up to `maxBytes` + 1 bytes of the regular file `path`, so a caller can tell an
// oversized file from one that fits.
Result readRegularFile(const QString& path, qint64 maxBytes, QByteArray& contents);

// Creates the folder `path` with its parents when missing; on failure, the system's reason.
Result makeFolder(const QString& path);

// Whether `path` names a regular file (after following links), checked without opening it.
bool isRegularFile(const QString& path);

} // namespace quillet::SafeFiles
