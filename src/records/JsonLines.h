#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace quillet {

// A line longer than this is damage (a log line is one transcript utterance); it is skipped
// without being held in memory, so a huge file without line feeds cannot exhaust memory.
inline constexpr qsizetype kMaxJsonLineBytes = 1024 * 1024;

// Calls `onLine` with each non-empty line of the file, in order, without its line feed.
// Returns false when the file cannot be opened; a read error ends the file early.
bool forEachJsonLine(const QString& path, const std::function<void(const QByteArray&)>& onLine);

} // namespace quillet
