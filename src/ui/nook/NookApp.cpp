/*
 * Decides, before the application object exists, whether a launch opens the Nook and which Qt
 * platform to request.
 */
#include "ui/nook/NookApp.h"

namespace quillet::nook {

const QStringList& launchOptionNames() {
    static const QStringList names = {
        QStringLiteral("--demo"), QStringLiteral("--listen"), QStringLiteral("--toggle-listening"),
        QStringLiteral("--pick"), QStringLiteral("--capture-question")};
    return names;
}

bool isLaunchOption(const QString& argument) {
    return launchOptionNames().contains(argument);
}

// Skips the program name; no arguments at all also counts as a panel launch, and any argument
// outside the launch options makes it a command.
bool isPanelLaunch(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (!isLaunchOption(QString::fromLocal8Bit(argv[i])))
            return false;
    return true;
}

QByteArray preferredPlatform(const QByteArray& sessionType, bool waylandDisplay,
                             bool platformChosen) {
    // Example: XDG_SESSION_TYPE=x11 without WAYLAND_DISPLAY gives nothing; either Wayland sign
    // gives "xcb;wayland", unless QT_QPA_PLATFORM is already set.
    if (platformChosen || (!waylandDisplay && sessionType != "wayland"))
        return {};
    return QByteArrayLiteral("xcb;wayland");
}

void choosePlatform() {
    const QByteArray platform =
        preferredPlatform(qgetenv("XDG_SESSION_TYPE"), qEnvironmentVariableIsSet("WAYLAND_DISPLAY"),
                          qEnvironmentVariableIsSet("QT_QPA_PLATFORM"));
    if (!platform.isEmpty())
        qputenv("QT_QPA_PLATFORM", platform);
}

} // namespace quillet::nook
