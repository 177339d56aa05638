/*
 * Records from a sound-server source on its own connection and delivers float samples and a level.
 * start connects, then openStream picks the source under the lock, opens a record stream, waits
 * until it is ready and reads its format. Any failure releases the stream and the connection.
 * After that, readable converts each block on the loop thread. streamStateChanged and onLost
 * report the end through finish, which calls onStopped at most once. stop can be called from any
 * thread; on the connection's own thread it leaves the connection to be dropped later.
 */
#include "audio/pulse/PulseMicCapture.h"

#include "audio/pulse/PulseDevices.h"
#include "audio/pulse/PulseStreamFormat.h"

#include <pulse/error.h>

namespace quillet::pulse {

PulseMicCapture::~PulseMicCapture() {
    stop();
}

std::optional<MicError> PulseMicCapture::start(const std::optional<QString>& sourceName) {
    if (m_running)
        return std::nullopt;
    // A connection cannot be destroyed on its own thread, so a stop made from a callback leaves
    // it; it is cleared here.
    stop(); // a recording that ended by itself leaves its connection behind
    m_convert.reset();
    m_format = {};
    m_connection = std::make_unique<Connection>("microphone");
    const int error = m_connection->connect();
    std::optional<MicError> failure;
    if (error != 0) {
        failure = MicError{MicError::Kind::server, error, Connection::describe(error)};
    } else {
        Connection::Lock lock(*m_connection);
        failure = openStream(sourceName);
        if (failure)
            releaseStream();
        else
            m_running = true;
    }
    // Dropping the connection on failure makes the next start begin fresh and makes stop do
    // nothing.
    if (failure)
        m_connection.reset();
    return failure;
}

std::optional<MicError> PulseMicCapture::openStream(const std::optional<QString>& sourceName) {
    Connection& connection = *m_connection;
    // Whether a source was named decides how failureOf classifies errors.
    m_namedSource = sourceName.has_value();
    QString source = sourceName.value_or(QString());
    if (!m_namedSource) {
        const std::optional<ServerDefaults> defaults = readDefaults(connection);
        if (!defaults)
            return MicError{MicError::Kind::server, PA_ERR_TIMEOUT,
                            Connection::describe(PA_ERR_TIMEOUT)};
        // With no microphone left the server falls back to a monitor, which is no input.
        const QList<AudioDevice> devices = readDevices(connection).value_or(QList<AudioDevice>());
        // readDevices has already dropped monitor sources, so a monitor as the default source
        // finds no match and leaves isMicrophone false.
        bool isMicrophone = false;
        for (const AudioDevice& device : devices)
            isMicrophone =
                isMicrophone || (device.hasInput && device.sourceName == defaults->sourceName);
        if (!isMicrophone)
            return MicError{MicError::Kind::noInputUnit, 0, {}};
        source = defaults->sourceName;
    }
    m_stream = pa_stream_new(connection.context(), "Microphone", &kRequestedSpec, nullptr);
    if (!m_stream)
        return failureOf(connection.lastError(), m_namedSource);
    pa_stream_set_state_callback(m_stream, &PulseMicCapture::streamStateChanged, this);
    pa_stream_set_read_callback(m_stream, &PulseMicCapture::readable, this);
    const pa_buffer_attr attributes = recordingBufferAttributes();
    const QByteArray device = source.toUtf8();
    // PA_STREAM_DONT_MOVE keeps the stream on the chosen source: when that source vanishes, the
    // stream fails instead of moving, and streamStateChanged reports this as disconnected.
    const auto flags = static_cast<pa_stream_flags_t>(kRecordingFlags | PA_STREAM_DONT_MOVE);
    if (pa_stream_connect_record(m_stream, device.constData(), &attributes, flags) < 0)
        return failureOf(connection.lastError(), m_namedSource);
    // streamStateChanged wakes this wait on each state change of the stream.
    const bool settled = connection.waitFor([this] {
        return !PA_STREAM_IS_GOOD(pa_stream_get_state(m_stream)) ||
               pa_stream_get_state(m_stream) == PA_STREAM_READY;
    });
    if (!settled)
        return MicError{MicError::Kind::server, PA_ERR_TIMEOUT,
                        Connection::describe(PA_ERR_TIMEOUT)};
    if (pa_stream_get_state(m_stream) != PA_STREAM_READY)
        return failureOf(connection.lastError(), m_namedSource);
    const std::optional<AudioFormat> format = formatOf(*pa_stream_get_sample_spec(m_stream));
    // A sample format that formatOf cannot map is reported as no input unit.
    if (!format)
        return MicError{MicError::Kind::noInputUnit, 0, {}};
    m_format = *format;
    tuneFragments(m_stream);
    // Set only after a successful open, so a drop during start comes back as start's return value
    // and not through onStopped.
    connection.onLost = [this](int lost) {
        finish(MicError{MicError::Kind::server, lost, Connection::describe(lost)});
    };
    return std::nullopt;
}

// Access denied is checked first. For example, PA_ERR_NOENTITY on a named source gives
// deviceUnavailable, and the same error on the default source gives noInputUnit.
MicError PulseMicCapture::failureOf(int error, bool namedSource) const {
    if (error == PA_ERR_ACCESS)
        return MicError{MicError::Kind::accessDenied, error, {}};
    if (namedSource)
        return MicError{MicError::Kind::deviceUnavailable, error, {}};
    if (error == PA_ERR_NOENTITY)
        return MicError{MicError::Kind::noInputUnit, error, {}};
    return MicError{MicError::Kind::server, error, Connection::describe(error)};
}

void PulseMicCapture::stop() {
    if (!m_connection)
        return;
    m_running = false;
    m_level = 0.0f;
    // On the loop thread, for instance from an onStopped handler, the lock is already held and the
    // connection cannot be destroyed there.
    if (m_connection->onOwnThread()) {
        releaseStream(); // the connection itself goes with the next start or the capture
        return;
    }
    {
        Connection::Lock lock(*m_connection);
        // onLost is cleared so that dropping the connection does not report a loss through finish.
        m_connection->onLost = nullptr;
        releaseStream();
    }
    m_connection.reset();
}

void PulseMicCapture::releaseStream() {
    if (!m_stream)
        return;
    // Callbacks are cleared before disconnecting, so the state change the disconnect causes does
    // not re-enter finish.
    pa_stream_set_state_callback(m_stream, nullptr, nullptr);
    pa_stream_set_read_callback(m_stream, nullptr, nullptr);
    pa_stream_disconnect(m_stream);
    pa_stream_unref(m_stream);
    m_stream = nullptr;
}

void PulseMicCapture::finish(const MicError& error) {
    // The m_running guard makes finish report only once. It also ignores failures during start,
    // when m_running is still false.
    if (!m_running)
        return;
    m_running = false;
    m_level = 0.0f;
    releaseStream();
    if (onStopped)
        onStopped(error);
}

void PulseMicCapture::streamStateChanged(pa_stream* stream, void* self) {
    auto* capture = static_cast<PulseMicCapture*>(self);
    // The wake comes first, so openStream's waitFor sees a failed or ready stream even when this
    // returns early.
    capture->m_connection->wake();
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream)) || !capture->m_running)
        return;
    // A recording that was running ends this way when its source goes away (the stream may
    // not move) or when the whole connection drops.
    const int error = capture->m_connection->lastError();
    // A context that is no longer ready means the whole connection dropped, not just the source.
    const bool serverGone = !capture->m_connection->ready();
    capture->finish(serverGone
                        ? MicError{MicError::Kind::server, error, Connection::describe(error)}
                    : error == PA_ERR_ACCESS ? MicError{MicError::Kind::accessDenied, error, {}}
                                             : MicError{MicError::Kind::disconnected, error, {}});
}

void PulseMicCapture::readable(pa_stream* stream, std::size_t, void* self) {
    auto* capture = static_cast<PulseMicCapture*>(self);
    const void* data = nullptr;
    std::size_t bytes = 0;
    // Drains every block that is available now. Each peek has to be matched by a drop, including a
    // hole, where data is null but bytes is nonzero.
    while (pa_stream_peek(stream, &data, &bytes) == 0 && bytes > 0) {
        // The server may hand over the first block as the stream turns ready, before start()
        // has read the stream's format: it is read here then.
        if (!capture->m_format.isValid())
            capture->m_format =
                formatOf(*pa_stream_get_sample_spec(stream)).value_or(AudioFormat{});
        if (data && capture->m_format.isValid()) { // a hole (data lost by the server) is skipped
            const std::vector<float> samples =
                capture->m_convert.convertBuffer(capture->m_format, data, bytes);
            if (!samples.empty()) {
                // The level is the root mean square of the latest block only.
                capture->m_level = rootMeanSquare(samples);
                if (capture->onSamples)
                    capture->onSamples(samples);
            }
        }
        pa_stream_drop(stream);
    }
}

} // namespace quillet::pulse
