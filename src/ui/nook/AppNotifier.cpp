/*
 * Turns a posted notification name into the emission of the matching signal on a single
 * process-wide object, checking the four known names in turn.
 */
#include "ui/nook/AppNotifier.h"

#include "core/AppIdentity.h"

namespace quillet::nook {

AppNotifier& AppNotifier::instance() {
    static AppNotifier notifier;
    return notifier;
}

QString AppNotifier::name(const char* suffix) {
    return QString::fromLatin1(kAppIdentifier) + QString::fromLatin1(suffix);
}

// Returns true only when the name matched one of them; an unknown name emits nothing.
bool AppNotifier::post(const QString& posted) {
    if (posted == name(".surfacePicker"))
        emit surfacePicker();
    else if (posted == name(".toggleListen"))
        emit toggleListen();
    else if (posted == name(".captureQuestion"))
        emit captureQuestion();
    else if (posted == name(".nookDragEnded"))
        emit nookDragEnded();
    else
        return false;
    return true;
}

} // namespace quillet::nook
