/*
 * Appends first and then, if the window already held `capacity` lines, drops the oldest before
 * joining.
 */
#include "session/engine/RollingWindow.h"

namespace quillet {

QString RollingWindow::append(const QString& text) {
    const qsizetype before = segments.size();
    segments.append(text);
    if (before >= capacity)
        segments.removeFirst();
    return segments.join(QLatin1Char(' '));
}

} // namespace quillet
