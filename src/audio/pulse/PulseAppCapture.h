#pragma once

#include "audio/AudioConvert.h"
#include "audio/StreamMixer.h"
#include "audio/SystemAudioCapture.h"
#include "audio/pulse/PulseConnection.h"

#include <pulse/introspect.h>
#include <pulse/stream.h>
#include <pulse/subscribe.h>

#include <QHash>
#include <QList>
#include <QSet>

#include <atomic>
#include <map>
#include <memory>

namespace quillet::pulse {

// One call application's audio, recorded stream by stream: each of its playback streams
// (sink inputs) gets a recording stream of its own that hears only that stream (the
// server's per-stream monitor), so nothing else playing on the same output leaks in. The
// recordings are converted, then mixed. A subscription to the server's sink-input events
// adds the streams the application opens later and drops the ones it closes. When its last
// stream is gone and, a moment later, the application no longer runs, the capture ends.
class PulseAppCapture final : public SystemAudioCapture {
public:
    PulseAppCapture() = default;
    ~PulseAppCapture() override;

    std::optional<CaptureError> start(const CallApp& app) override;
    void stop() override;
    bool running() const override { return m_running; }
    std::optional<CallApp> target() const override { return m_target; }
    int streamCount() const override;

private:
    struct Recording {
        PulseAppCapture* owner = nullptr;
        std::uint32_t sinkInput = 0;
        pa_stream* stream = nullptr;
        AudioFormat format;
        AudioConvert convert;
    };

    std::optional<CaptureError> begin(const CallApp& app);
    bool wantsStream(const pa_sink_input_info& info) const;
    void attach(std::uint32_t sinkInput, qint64 processID);
    void detach(std::uint32_t sinkInput);
    void releaseAll();
    void deliver(std::vector<float> mixed);
    void checkApplicationGone();
    void finish(const std::optional<CaptureError>& error);
    std::int64_t nowMs() const;

    static void eventArrived(pa_context*, pa_subscription_event_type_t type, std::uint32_t index,
                             void* self);
    static void streamStateChanged(pa_stream* stream, void* recording);
    static void readable(pa_stream* stream, std::size_t bytes, void* recording);
    static void tick(pa_mainloop_api*, pa_time_event* event, const struct timeval*, void* self);
    static void sinkInputListed(pa_context*, const pa_sink_input_info* info, int eol, void* self);
    static void clientListed(pa_context*, const pa_client_info* info, int eol, void* self);
    static void goneCheckDue(pa_mainloop_api*, pa_time_event* event, const struct timeval*,
                             void* self);

    std::optional<CallApp> m_target;
    std::unique_ptr<Connection> m_connection;
    // Everything below is touched with the connection's lock held.
    std::map<std::uint32_t, std::unique_ptr<Recording>> m_recordings;
    QSet<qint64> m_processIDs;               // the processes whose streams were heard
    QHash<std::uint32_t, int> m_attachCount; // bounds re-attaching a stream that keeps failing
    QList<AudioClientIdentity> m_clientsSeen;
    bool m_active = false; // callbacks act only while this is set
    bool m_accessDenied = false;
    StreamMixer m_mixer;
    pa_time_event* m_tick = nullptr;
    pa_time_event* m_goneCheck = nullptr;
    std::atomic<bool> m_running{false};
};

} // namespace quillet::pulse
