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

// The Qt platform to ask for, given the session's environment: in a Wayland session
// (WAYLAND_DISPLAY or XDG_SESSION_TYPE=wayland), XWayland ("xcb", then Wayland itself should
// no X server be there), where the Nook can place itself, stay above and let clicks through;
// nothing (Qt's own choice) elsewhere, and whenever the user set QT_QPA_PLATFORM themselves.
QByteArray preferredPlatform(const QByteArray& sessionType, bool waylandDisplay,
                             bool platformChosen);
// Applies it to this process's environment, before the application object exists.
void choosePlatform();

} // namespace quillet::nook
