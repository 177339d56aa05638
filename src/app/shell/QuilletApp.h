#pragma once

// The desktop application: the Nook, the settings window, the tray menu, update checks and
// the one-instance guard, around the session's sound server and recognizer.
#include "ui/nook/NookApp.h"

namespace quillet::shell {

// Runs Quillet until the user quits (or SIGINT or SIGTERM asks it to, which still writes out
// the whole session log). A second launch hands its options to the running one and returns
// 0; without a display it says so and returns non-zero.
int runApplication(int argc, char** argv, const nook::SessionSurroundings& surroundings);

} // namespace quillet::shell
