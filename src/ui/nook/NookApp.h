#pragma once

// The program's interface entry: with no command, or only launch options, the program opens
// the Nook (or hands the options to the Nook already open); anything else is a command-line
// command.
#include "session/SessionViewModel.h"

#include <QStringList>

#include <functional>

namespace quillet::nook {

// The session's sound server, recognizer and report opener, made by the program's entry.
using SessionSurroundings = std::function<SessionServices()>;

// "--demo" and "--listen" start the demo or listening; "--toggle-listening", "--pick" and
// "--capture-question" do what the three hotkeys do, for desktops where a keyboard shortcut
// of the desktop's own runs them.
bool isLaunchOption(const QString& argument);
const QStringList& launchOptionNames();

bool isPanelLaunch(int argc, char** argv);

} // namespace quillet::nook
