#pragma once

#include <QString>

namespace quillet::nook::portal {

// The application's desktop entry, "<appId>.desktop", which the desktop portal needs to know
// the application by. An entry installed with the package, in the applications folder of one
// of the system's data folders ($XDG_DATA_DIRS), serves as it is: nothing is written, and an
// entry this function wrote earlier into the user's folder, which would hide the installed
// one, is removed. Otherwise the entry in the user's applications folder
// ($XDG_DATA_HOME/applications) is written, atomically, when missing or when it starts another
// program than `executable`. Returns whether an entry is in place.
bool ensureDesktopEntry(const QString& appId, const QString& executable);

// The path of the entry installed for `appId` under $XDG_DATA_DIRS, or an empty string.
QString installedDesktopEntry(const QString& appId);

// The entry's text for `executable` (which holds no line break).
QByteArray desktopEntry(const QString& executable);

} // namespace quillet::nook::portal
