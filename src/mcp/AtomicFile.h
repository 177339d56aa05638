#pragma once

#include <QByteArray>
#include <QString>

namespace quillet {

// Replaces `<folder>/<name>` with `bytes` so that a reader sees either the old file or the
// whole new one: the bytes go to a hidden temporary file in the same folder, reach the disk
// (fsync), and are renamed over the target; the folder itself is synced so that the rename
// survives a crash. Every step is checked; on any failure the temporary file is removed, the
// old file is untouched, and the error is returned. An empty result means the file is on disk.
// Temporary files of the same name left by a writer that was killed mid-write are removed once
// they are older than kStaleTemporarySeconds (a younger one may be another writer's, at work).
inline constexpr int kStaleTemporarySeconds = 600;

QString writeFileAtomically(const QString& folder, const QString& name, const QByteArray& bytes);

// Removes `<folder>/<name>` and syncs the folder. Returns an error text, or empty on success;
// a missing file is an error ("No such file or directory").
QString removeFileDurably(const QString& folder, const QString& name);

} // namespace quillet
