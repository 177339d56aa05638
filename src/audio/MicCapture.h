#pragma once

#include "audio/AudioErrors.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace quillet {

// Records one microphone for this program alone: choosing a source never changes the
// server's default input. Blocks arrive as 16 kHz mono float on the capture's own thread.
class MicCapture {
public:
    using SamplesHandler = std::function<void(const std::vector<float>&)>;
    // Called once, on the capture's thread, when recording ends without `stop` (the
    // source went away, the server quit). Never called from inside `start` or `stop`.
    using StoppedHandler = std::function<void(const MicError&)>;

    virtual ~MicCapture() = default;

    // Starts recording from `sourceName`, or from the server's default input when none.
    // Does nothing when already running. On failure nothing is left running.
    virtual std::optional<MicError> start(const std::optional<QString>& sourceName) = 0;
    // Stops recording; does nothing when stopped. Must not be called from a handler.
    virtual void stop() = 0;
    virtual bool running() const = 0;
    // The RMS level of the last delivered block, 0 when stopped.
    virtual float level() const = 0;

    // Assigned by the owner before `start`.
    SamplesHandler onSamples;
    StoppedHandler onStopped;
};

} // namespace quillet
