#pragma once

#include "bank/AnswerBank.h"

namespace quillet::cli {

// The bank a command's --bank option names: none when `path` is empty (the default bank is
// used), else that file's bank. A file that does not decode is reported on standard error as
// "quillet COMMAND: bank PATH: why" and `ok` becomes false.
std::optional<AnswerBank> bankOption(const QString& command, const QString& path, bool& ok);

} // namespace quillet::cli
