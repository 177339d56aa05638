#pragma once

#include "audio/AudioConvert.h"
#include "audio/MicCapture.h"
#include "audio/pulse/PulseConnection.h"

#include <pulse/stream.h>

#include <atomic>
#include <memory>

namespace quillet::pulse {

// A microphone recorded through a connection of its own. Naming a source records exactly
// that one; with none, the source that is the server's default input when recording starts.
// Either way the stream may not be moved: when its source goes away the server would move it
// to whatever is left, often the monitor of an output, which carries the call and not the
// user. An unplugged microphone therefore ends the recording, and the owner chooses anew.
class PulseMicCapture final : public MicCapture {
public:
    PulseMicCapture() = default;
    ~PulseMicCapture() override;

    std::optional<MicError> start(const std::optional<QString>& sourceName) override;
    void stop() override;
    bool running() const override { return m_running; }
    float level() const override { return m_level; }

private:
    static void streamStateChanged(pa_stream* stream, void* self);
    static void readable(pa_stream* stream, std::size_t bytes, void* self);

    std::optional<MicError> openStream(const std::optional<QString>& sourceName);
    MicError failureOf(int error, bool namedSource) const;
    void releaseStream();
    void finish(const MicError& error);

    std::unique_ptr<Connection> m_connection;
    pa_stream* m_stream = nullptr;
    AudioFormat m_format;
    AudioConvert m_convert; // the connection's thread only
    bool m_namedSource = false;
    std::atomic<bool> m_running{false};
    std::atomic<float> m_level{0.0f};
};

} // namespace quillet::pulse
