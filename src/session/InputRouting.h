#pragma once

#include "audio/CallApp.h"

#include <QString>

#include <optional>

namespace quillet {

// What a listening session needs of the user's audio choices.
class InputRouting {
public:
    virtual ~InputRouting() = default;
    // The microphone to capture: the chosen one when it is connected; none means the system
    // default (a chosen one that is missing is reported to the user).
    virtual std::optional<QString> microphoneSource() = 0;
    // The call application to capture now, from the applications running at this moment.
    virtual std::optional<CallApp> callAppToCapture() = 0;
    // A session is about to take the microphone: the test gives it up and the chosen output
    // is applied.
    virtual void sessionStarting() = 0;
    // The session ended: the microphone test resumes when it is on.
    virtual void sessionEnded() = 0;
};

} // namespace quillet
