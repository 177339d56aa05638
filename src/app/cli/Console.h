#pragma once

#include <QString>

namespace quillet::cli {

// Standard output and standard error as UTF-8 lines, flushed at once so that output from
// a long run interleaves correctly with the diagnostics of the workers.
void printOut(const QString& line);
void printErr(const QString& line);

} // namespace quillet::cli
