#pragma once

// The program's interface entry: with no command, or only the launch options "--demo" and
// "--listen", the program opens the Nook; anything else is a command-line command.
#include "session/SessionViewModel.h"

#include <functional>

namespace quillet::nook {

// The session's sound server, recognizer and report opener, made by the program's entry.
using SessionSurroundings = std::function<SessionServices()>;

bool isPanelLaunch(int argc, char** argv);

} // namespace quillet::nook
