#pragma once

#include <QString>

namespace quillet {

// What the user can do about a write in `folder` that failed for `reason` (the system's own
// description, as the file functions give it): "free some space in …" for a full disk, "make
// … writable" for a read-only one, "allow Quillet to write in …" for a refusal, else "check …".
// A full disk and a read-only folder want different hands; telling one for the other sends
// the user looking in the wrong place.
QString whatToDoAboutWriting(const QString& reason, const QString& folder);

} // namespace quillet
