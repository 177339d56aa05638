#pragma once

#include <QString>

namespace quillet::nook::portal {

// The application's desktop entry, "<appId>.desktop" in the user's applications folder
// ($XDG_DATA_HOME/applications), which the desktop portal needs to know the application by.
// It is written, atomically, when missing or when it starts another program than
// `executable`. Returns whether the entry is in place.
bool ensureDesktopEntry(const QString& appId, const QString& executable);

// The entry's text for `executable` (which holds no line break).
QByteArray desktopEntry(const QString& executable);

} // namespace quillet::nook::portal
