#pragma once

#include <QString>

namespace quillet {

// Why the microphone could not be started or stopped recording.
struct MicError {
    enum class Kind {
        deviceUnavailable, // the chosen source refused to record; `code` is the server's
        disconnected,      // the source being recorded went away while the server stayed
        noInputUnit,       // the server has no usable input at all
        accessDenied,      // the server (or a sandbox) refused to let the program record
        server,            // any other failure, with the server's own description
    };
    Kind kind = Kind::server;
    int code = 0;
    QString serverDescription;

    QString description() const;
};

// Why the call application's audio could not be captured, or stopped arriving.
struct CaptureError {
    enum class Kind {
        appNotRunning,    // `appName` is neither running nor playing audio
        permissionDenied, // the server refused to let the program record
        server,           // any other failure, with the server's own description
    };
    Kind kind = Kind::server;
    QString appName;
    QString serverDescription;

    QString description() const;
};

} // namespace quillet
