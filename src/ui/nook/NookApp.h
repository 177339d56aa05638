#pragma once

// The program's interface entry: with no command, or only the launch options "--demo" and
// "--listen", the program opens the Nook; anything else is a command-line command.
namespace quillet::nook {

bool isPanelLaunch(int argc, char** argv);

// Runs the Nook until the user quits. Without a display it says so and returns non-zero.
int runPanel(int argc, char** argv);

} // namespace quillet::nook
