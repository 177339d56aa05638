/*
 * Resolves the per-user product folder from QUILLET_HOME or the generic data location, and derives
 * each fixed file or folder path by appending a name to it. Nothing is cached or created here.
 * Each accessor recomputes the root, so a change to the environment variable shows on the next
 * call.
 */
#include "core/ProductFolder.h"

#include <QDir>
#include <QStandardPaths>

namespace quillet {

QString ProductFolder::root() {
    // An empty variable counts as unset. A relative value is made absolute against the current
    // working directory, so QUILLET_HOME=tmp run from /home/u gives /home/u/tmp.
    const QString override = qEnvironmentVariable("QUILLET_HOME");
    if (!override.isEmpty())
        return QDir::cleanPath(QDir(override).absolutePath());
    // GenericDataLocation is ~/.local/share (or $XDG_DATA_HOME); the product folder sits in it.
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QDir::cleanPath(data + QStringLiteral("/Quillet"));
}

// Joins the name to the root as it resolves at the moment of the call.
static QString inRoot(const char* name) {
    return ProductFolder::root() + QLatin1Char('/') + QLatin1String(name);
}

QString ProductFolder::bankFile() {
    return inRoot("bank.json");
}
QString ProductFolder::banksDirectory() {
    return inRoot("banks");
}
QString ProductFolder::logsDirectory() {
    return inRoot("logs");
}
QString ProductFolder::debriefsDirectory() {
    return inRoot("debriefs");
}
QString ProductFolder::audioDirectory() {
    return inRoot("audio");
}
QString ProductFolder::modelsDirectory() {
    return inRoot("models");
}
QString ProductFolder::unpreppedFile() {
    return inRoot("unprepped.jsonl");
}
QString ProductFolder::preferencesFile() {
    return inRoot("preferences.json");
}
QString ProductFolder::calibrationFile() {
    return inRoot("calibration.json");
}

} // namespace quillet
