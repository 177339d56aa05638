/*
 * Turns error kinds into text for the user. Each named kind has fixed wording. The `server` kind
 * returns the server's own description unchanged.
 */
#include "audio/AudioErrors.h"

namespace quillet {

QString MicError::description() const {
    switch (kind) {
    case Kind::deviceUnavailable:
        // The server's numeric code fills %1.
        return QStringLiteral("Couldn't bind the selected microphone (PulseAudio %1). Pick "
                              "another in Settings › Audio.")
            .arg(code);
    case Kind::disconnected:
        return QStringLiteral("The microphone was disconnected.");
    case Kind::noInputUnit:
        return QStringLiteral("No usable microphone input.");
    case Kind::accessDenied:
        return QStringLiteral("Microphone access denied — allow it in your desktop's privacy "
                              "settings (Settings › Privacy › Microphone).");
    case Kind::server:
        break;
    }
    // Only the `server` kind reaches this line.
    return serverDescription;
}

QString CaptureError::description() const {
    switch (kind) {
    // The application name starts the sentence; it is put in as it stands.
    case Kind::appNotRunning:
        return appName + QStringLiteral(" isn't running. Start the call first, then start "
                                        "listening.");
    case Kind::permissionDenied:
        return QStringLiteral("The sound server refused to let Quillet record the call "
                              "audio.");
    case Kind::server:
        break;
    }
    // Only the `server` kind reaches this line.
    return serverDescription;
}

} // namespace quillet
