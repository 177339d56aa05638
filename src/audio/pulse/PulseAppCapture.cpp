/*
 * Records one call application's playback by opening a monitor record stream for each matching
 * sink input on a connection with its own thread. start connects and runs begin under the
 * connection lock: begin subscribes to sink-input events, attaches the streams already playing,
 * and arms a 100 ms tick. Callbacks then attach and detach streams as events arrive, push
 * converted samples into the mixer and deliver mixed blocks, while the tick flushes the mixer and
 * feeds silence when nothing is attached. After the last stream closes, a grace timer checks
 * processes and server clients and ends the capture once the application is gone.
 */
#include "audio/pulse/PulseAppCapture.h"

#include "audio/pulse/ProcessScan.h"
#include "audio/pulse/PulseClients.h"
#include "audio/pulse/PulseStreamFormat.h"

#include <pulse/error.h>
#include <pulse/rtclock.h>
#include <pulse/timeval.h>

#include <unistd.h>

namespace quillet::pulse {
namespace {

// The tick flushes the mixer even when no stream reads, so samples held by stale streams are still
// released.
constexpr pa_usec_t kTickInterval = 100 * PA_USEC_PER_MSEC;
// A moment for the application's process to finish exiting after its last stream closed.
constexpr pa_usec_t kGoneGrace = 500 * PA_USEC_PER_MSEC;
// After three attempts on one sink input no further recording is opened for it until releaseAll
// clears the counts.
constexpr int kMaxAttachesPerStream = 3;

} // namespace

// Stopping first unregisters every callback and timer that holds this object's pointer.
PulseAppCapture::~PulseAppCapture() {
    stop();
}

std::int64_t PulseAppCapture::nowMs() const {
    // pa_rtclock_now counts microseconds on a monotonic clock; the mixer's staleness is measured
    // in milliseconds.
    return std::int64_t(pa_rtclock_now() / 1000);
}

int PulseAppCapture::streamCount() const {
    if (!m_connection)
        return 0;
    // The map changes on the connection's thread, so it is read under the lock.
    Connection::Lock lock(*m_connection);
    return int(m_recordings.size());
}

std::optional<CaptureError> PulseAppCapture::start(const CallApp& app) {
    // Starting the same application while running does nothing; any other start tears down the
    // previous capture and opens a fresh connection.
    if (m_running && m_target == app)
        return std::nullopt;
    stop();
    m_target = app;
    m_connection = std::make_unique<Connection>("call audio");
    const int error = m_connection->connect();
    std::optional<CaptureError> failure;
    if (error != 0) {
        failure = CaptureError{CaptureError::Kind::server, {}, Connection::describe(error)};
    } else {
        Connection::Lock lock(*m_connection);
        failure = begin(app);
        // releaseAll undoes whatever begin attached before the connection is dropped, so a failed
        // start leaves nothing running.
        if (failure)
            releaseAll();
        else
            m_running = true;
    }
    if (failure)
        m_connection.reset();
    return failure;
}

std::optional<CaptureError> PulseAppCapture::begin(const CallApp& app) {
    Connection& connection = *m_connection;
    pa_context* context = connection.context();
    const CaptureError timedOut{
        CaptureError::Kind::server, {}, Connection::describe(PA_ERR_TIMEOUT)};
    // Set before subscribing and listing, since every callback ignores events while it is clear.
    m_active = true;
    m_accessDenied = false;
    pa_context_set_subscribe_callback(context, &PulseAppCapture::eventArrived, this);
    // A false await is reported as a server timeout.
    if (!connection.await(
            pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_SINK_INPUT, nullptr, nullptr)))
        return timedOut;
    if (!connection.await(
            pa_context_get_sink_input_info_list(context, &PulseAppCapture::sinkInputListed, this)))
        return timedOut;
    if (m_recordings.empty()) {
        // Not playing yet: listening may still begin if the application runs, and its
        // streams are picked up when it opens them.
        RunningSoftware running;
        addRunningProcesses(running);
        running.audioClients = readAudioClients(connection).value_or(QList<AudioClientIdentity>());
        if (!app.isRunningIn(running))
            return CaptureError{CaptureError::Kind::appNotRunning, app.name, {}};
    }
    // streamStateChanged wakes the connection on every state change so this is rechecked; a stream
    // that fails is detached and leaves the map, so the wait does not stay on it.
    connection.waitFor([this] {
        for (const auto& [index, recording] : m_recordings)
            if (pa_stream_get_state(recording->stream) != PA_STREAM_READY)
                return false;
        return true;
    });
    // Every stream failed and at least one for lack of access: reported as permission denied
    // rather than as a silent start.
    if (m_recordings.empty() && m_accessDenied)
        return CaptureError{CaptureError::Kind::permissionDenied, {}, {}};
    // Installed only once begin succeeds, and cleared by releaseAll, so a loss is reported through
    // finish only while running.
    connection.onLost = [this](int lost) {
        finish(CaptureError{CaptureError::Kind::server, {}, Connection::describe(lost)});
    };
    m_tick = pa_context_rttime_new(context, pa_rtclock_now() + kTickInterval,
                                   &PulseAppCapture::tick, this);
    return std::nullopt;
}

bool PulseAppCapture::wantsStream(const pa_sink_input_info& info) const {
    const AudioClientIdentity identity = identityOf(info.proplist);
    if (identity.processID == qint64(getpid()))
        return false; // never this program's own sound
    return m_target && m_target->matchesClient(identity);
}

void PulseAppCapture::attach(std::uint32_t sinkInput, qint64 processID) {
    // Skips streams already recorded or tried too often; the count rises before anything can fail,
    // so failed attempts count too.
    if (!m_active || m_recordings.count(sinkInput) != 0 ||
        m_attachCount.value(sinkInput) >= kMaxAttachesPerStream)
        return;
    ++m_attachCount[sinkInput];
    pa_stream* stream =
        pa_stream_new(m_connection->context(), "Call audio", &kRequestedSpec, nullptr);
    if (!stream)
        return;
    // Makes the record stream hear only this sink input.
    if (pa_stream_set_monitor_stream(stream, sinkInput) < 0) {
        pa_stream_unref(stream);
        return;
    }
    auto recording = std::make_unique<Recording>();
    recording->owner = this;
    recording->sinkInput = sinkInput;
    recording->stream = stream;
    pa_stream_set_state_callback(stream, &PulseAppCapture::streamStateChanged, recording.get());
    pa_stream_set_read_callback(stream, &PulseAppCapture::readable, recording.get());
    const pa_buffer_attr attributes = recordingBufferAttributes();
    // No device: the server records from the monitor of whichever output the stream plays on.
    if (pa_stream_connect_record(stream, nullptr, &attributes, kRecordingFlags) < 0) {
        // Callbacks are cleared before unref because the Recording they point to is freed when
        // this function returns.
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_set_read_callback(stream, nullptr, nullptr);
        pa_stream_unref(stream);
        return;
    }
    // Kept for checkApplicationGone after the stream closes; non-positive ids are not stored.
    if (processID > 0)
        m_processIDs.insert(processID);
    m_recordings.emplace(sinkInput, std::move(recording));
    // A stream arriving during the grace period cancels the pending gone-check.
    if (m_goneCheck) {
        pa_threaded_mainloop_get_api(m_connection->loop())->time_free(m_goneCheck);
        m_goneCheck = nullptr;
    }
}

void PulseAppCapture::detach(std::uint32_t sinkInput) {
    const auto found = m_recordings.find(sinkInput);
    if (found == m_recordings.end())
        return;
    pa_stream* stream = found->second->stream;
    // Cleared first: this may run from streamStateChanged, whose Recording the erase below frees.
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_set_read_callback(stream, nullptr, nullptr);
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream)))
        pa_stream_disconnect(stream);
    pa_stream_unref(stream);
    m_recordings.erase(found);
    // The mixer still mixes out samples this stream left waiting.
    m_mixer.remove(sinkInput);
    // The last stream closing starts a 500 ms grace period; m_active being clear keeps
    // releaseAll's own detaches from arming it.
    if (m_recordings.empty() && m_active && !m_goneCheck)
        m_goneCheck = pa_context_rttime_new(m_connection->context(), pa_rtclock_now() + kGoneGrace,
                                            &PulseAppCapture::goneCheckDue, this);
}

void PulseAppCapture::releaseAll() {
    // Cleared first so detach arms no timer and late callbacks do nothing.
    m_active = false;
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(m_connection->loop());
    for (pa_time_event** timer : {&m_tick, &m_goneCheck})
        if (*timer) {
            api->time_free(*timer);
            *timer = nullptr;
        }
    while (!m_recordings.empty())
        detach(m_recordings.begin()->first);
    pa_context_set_subscribe_callback(m_connection->context(), nullptr, nullptr);
    m_connection->onLost = nullptr;
    // A fresh mixer drops samples still waiting from every stream.
    m_mixer = StreamMixer();
    m_processIDs.clear();
    m_attachCount.clear();
}

void PulseAppCapture::stop() {
    if (!m_connection)
        return;
    m_running = false;
    // On the connection's own thread the lock is not taken.
    if (m_connection->onOwnThread()) {
        releaseAll(); // the connection itself goes with the next start or the capture
        return;
    }
    {
        Connection::Lock lock(*m_connection);
        releaseAll();
    }
    m_connection.reset();
}

void PulseAppCapture::finish(const std::optional<CaptureError>& error) {
    // Reports at most once; stop clears m_running first, so a stop never triggers onStopped.
    if (!m_running)
        return;
    m_running = false;
    releaseAll();
    if (onStopped)
        onStopped(error);
}

void PulseAppCapture::deliver(std::vector<float> mixed) {
    // Empty takes are not passed on, so the owner only sees blocks with samples.
    if (!mixed.empty() && onSamples)
        onSamples(mixed);
}

void PulseAppCapture::checkApplicationGone() {
    // A stream attached during the grace period means the application still plays.
    if (!m_active || !m_recordings.empty())
        return;
    // Cheapest first: the remembered pids, then a full process scan, then an asynchronous client
    // listing whose callback decides.
    for (qint64 pid : m_processIDs)
        if (processAlive(pid))
            return;
    RunningSoftware running;
    addRunningProcesses(running);
    if (m_target->isRunningIn(running))
        return;
    // Last, the server's clients: an application may stay connected between calls.
    m_clientsSeen.clear();
    pa_operation* listing = pa_context_get_client_info_list(m_connection->context(),
                                                            &PulseAppCapture::clientListed, this);
    if (listing)
        pa_operation_unref(listing);
}

void PulseAppCapture::clientListed(pa_context*, const pa_client_info* info, int eol, void* self) {
    auto* capture = static_cast<PulseAppCapture*>(self);
    // Entries are gathered until the final call, marked by a nonzero eol, which then runs the
    // check.
    if (eol == 0 && info) {
        capture->m_clientsSeen.append(identityOf(info->proplist));
        return;
    }
    // Rechecked because a stream may have attached while the listing ran.
    if (!capture->m_active || !capture->m_recordings.empty())
        return;
    for (const AudioClientIdentity& client : capture->m_clientsSeen)
        if (client.processID != qint64(getpid()) && capture->m_target->matchesClient(client))
            return;
    capture->finish(std::nullopt);
}

void PulseAppCapture::sinkInputListed(pa_context*, const pa_sink_input_info* info, int eol,
                                      void* self) {
    auto* capture = static_cast<PulseAppCapture*>(self);
    // Serves both the initial listing and per-index queries; the final call with eol set carries
    // no entry.
    if (eol != 0 || !info || !capture->m_active || !capture->wantsStream(*info))
        return;
    capture->attach(info->index, identityOf(info->proplist).processID);
}

void PulseAppCapture::eventArrived(pa_context* context, pa_subscription_event_type_t type,
                                   std::uint32_t index, void* self) {
    auto* capture = static_cast<PulseAppCapture*>(self);
    if (!capture->m_active ||
        (type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SINK_INPUT)
        return;
    // A removal detaches; detach ignores indices that were never recorded.
    if ((type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_REMOVE) {
        capture->detach(index);
        return;
    }
    // A new stream, or one whose properties changed: it may be the application's.
    if (capture->m_recordings.count(index) == 0)
        if (pa_operation* query = pa_context_get_sink_input_info(
                context, index, &PulseAppCapture::sinkInputListed, self))
            pa_operation_unref(query);
}

void PulseAppCapture::streamStateChanged(pa_stream* stream, void* userdata) {
    auto* recording = static_cast<Recording*>(userdata);
    PulseAppCapture* capture = recording->owner;
    Connection& connection = *capture->m_connection;
    connection.wake();
    const pa_stream_state_t state = pa_stream_get_state(stream);
    // On ready, the stream's actual sample spec is stored for conversion when formatOf accepts it.
    if (state == PA_STREAM_READY) {
        if (const auto format = formatOf(*pa_stream_get_sample_spec(stream)))
            recording->format = *format;
        tuneFragments(stream);
        return;
    }
    if (PA_STREAM_IS_GOOD(state) || !connection.ready())
        return; // a lost connection is reported once, by the connection
    const std::uint32_t sinkInput = recording->sinkInput;
    // An access failure marks the capture denied, which begin reports as permissionDenied and
    // which stops the re-query below.
    if (connection.lastError() == PA_ERR_ACCESS)
        capture->m_accessDenied = true;
    capture->detach(sinkInput); // deletes `recording`
    // The stream may have moved to another output rather than closed: look again.
    if (!capture->m_accessDenied)
        if (pa_operation* query = pa_context_get_sink_input_info(
                connection.context(), sinkInput, &PulseAppCapture::sinkInputListed, capture))
            pa_operation_unref(query);
}

void PulseAppCapture::readable(pa_stream* stream, std::size_t, void* userdata) {
    auto* recording = static_cast<Recording*>(userdata);
    PulseAppCapture* capture = recording->owner;
    const void* data = nullptr;
    std::size_t bytes = 0;
    // Drains every fragment available; a peek with no data but a nonzero size is a hole, dropped
    // without mixing.
    while (pa_stream_peek(stream, &data, &bytes) == 0 && bytes > 0) {
        if (data)
            capture->m_mixer.push(recording->sinkInput,
                                  recording->convert.convertBuffer(recording->format, data, bytes),
                                  capture->nowMs());
        pa_stream_drop(stream);
    }
    // Each read passes the mixer's ready output straight on, on the connection's thread.
    capture->deliver(capture->m_mixer.take(capture->nowMs()));
}

void PulseAppCapture::tick(pa_mainloop_api*, pa_time_event* event, const struct timeval*,
                           void* self) {
    auto* capture = static_cast<PulseAppCapture*>(self);
    // Re-armed first for the next period.
    pa_context_rttime_restart(capture->m_connection->context(), event,
                              pa_rtclock_now() + kTickInterval);
    capture->deliver(capture->m_mixer.take(capture->nowMs()));
    // With no stream attached nothing arrives, and the owner's gate would keep the call's last
    // words open until the application plays again. Time passes for it as silence instead.
    if (capture->m_recordings.empty() && capture->m_active)
        capture->deliver(
            std::vector<float>(kTickInterval * AudioConvert::kTargetRate / PA_USEC_PER_SEC, 0.0f));
}

void PulseAppCapture::goneCheckDue(pa_mainloop_api* api, pa_time_event* event,
                                   const struct timeval*, void* self) {
    auto* capture = static_cast<PulseAppCapture*>(self);
    // The one-shot timer is freed and its pointer cleared here, so releaseAll does not free it
    // again.
    api->time_free(event);
    capture->m_goneCheck = nullptr;
    capture->checkApplicationGone();
}

} // namespace quillet::pulse
