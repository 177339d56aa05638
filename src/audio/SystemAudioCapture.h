#pragma once

#include "audio/AudioErrors.h"
#include "audio/CallApp.h"

#include <functional>
#include <optional>
#include <vector>

namespace quillet {

// Hears exactly one call application: its playback streams, mixed, never any other
// application's and never this program's own. Streams the application opens while the
// capture runs are added, closed ones dropped; while none is open, silence is delivered in
// real time, so that whoever listens hears the quiet after the last words. Blocks arrive as
// 16 kHz mono float on the capture's own thread.
class SystemAudioCapture {
public:
    using SamplesHandler = std::function<void(const std::vector<float>&)>;
    // Called once, on the capture's thread, when the capture ends by itself: with no error
    // when the application quit, with one when the server connection was lost. Never
    // called from inside `start` or `stop`.
    using StoppedHandler = std::function<void(const std::optional<CaptureError>&)>;

    virtual ~SystemAudioCapture() = default;

    // Starts capturing `app`. Fails with `appNotRunning` when the application neither
    // runs nor plays. On failure nothing is left running.
    virtual std::optional<CaptureError> start(const CallApp& app) = 0;
    // Stops and forgets the streams; does nothing when stopped. Must not be called from a
    // handler.
    virtual void stop() = 0;
    virtual bool running() const = 0;
    virtual std::optional<CallApp> target() const = 0;
    // How many of the application's streams are being recorded now.
    virtual int streamCount() const = 0;

    // Assigned by the owner before `start`.
    SamplesHandler onSamples;
    StoppedHandler onStopped;
};

} // namespace quillet
