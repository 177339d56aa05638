/*
 * Wraps one libpulse context that runs on its own threaded main loop. connect starts the loop
 * thread, starts the connection under the lock and blocks in waitFor until the context is ready or
 * has failed. await uses waitFor to run one request with a deadline. The context state callback,
 * operation state callbacks and a timer event all signal the loop, and each signal makes the
 * waiting thread check its condition again.
 */
#include "audio/pulse/PulseConnection.h"

#include <pulse/error.h>
#include <pulse/proplist.h>
#include <pulse/rtclock.h>

#include <unistd.h>

namespace quillet::pulse {
namespace {

// Lives on waitFor's stack and is shared with the timer callback; waitFor frees the timer before
// returning, so the callback never sees a dead frame.
struct Deadline {
    Connection* connection;
    bool passed = false;
};

// Runs on the loop thread with the lock held: it sets the flag first so the woken waiter sees it.
void deadlinePassed(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata) {
    auto* deadline = static_cast<Deadline*>(userdata);
    deadline->passed = true;
    deadline->connection->wake();
}

} // namespace

// The properties name this client to the server, and the purpose string tells this application's
// several connections apart. The state callback is set before any connect, so the first state
// changes already wake waiters.
Connection::Connection(const char* purpose) {
    m_loop = pa_threaded_mainloop_new();
    pa_proplist* properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "Quillet");
    pa_proplist_sets(properties, PA_PROP_APPLICATION_ID, "app.quillet");
    pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "production");
    pa_proplist_setf(properties, "application.quillet.purpose", "%s", purpose);
    m_context =
        pa_context_new_with_proplist(pa_threaded_mainloop_get_api(m_loop), "Quillet", properties);
    pa_proplist_free(properties);
    pa_context_set_state_callback(m_context, &Connection::stateChanged, this);
}

Connection::~Connection() {
    if (m_started) {
        // Disconnects under the lock so no state callback reaches this object while it is being
        // torn down.
        Lock lock(*this);
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
    }
    // The lock is released before stopping, because stopping waits for the loop thread, and that
    // thread may need the lock to finish.
    if (m_started)
        pa_threaded_mainloop_stop(m_loop);
    // Runs whether or not the loop ever started, so a connection that never connected also
    // detaches its callback before the unref.
    pa_context_set_state_callback(m_context, nullptr, nullptr);
    pa_context_unref(m_context);
    pa_threaded_mainloop_free(m_loop);
}

int Connection::connect(milliseconds timeout) {
    // The loop thread has to run before pa_context_connect so that state callbacks are dispatched.
    if (pa_threaded_mainloop_start(m_loop) < 0)
        return PA_ERR_INTERNAL;
    // Set before connecting so that the destructor stops the thread even when the connect below
    // fails.
    m_started = true;
    Lock lock(*this);
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return lastError();
    const bool settled = waitFor(
        [this] {
            const pa_context_state_t state = pa_context_get_state(m_context);
            // Connecting and authorizing are still good states and keep the wait going; the wait
            // ends at READY or at a failed or terminated state.
            return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
        },
        timeout);
    if (!settled)
        return PA_ERR_TIMEOUT;
    if (!ready())
        return lastError() ? lastError() : PA_ERR_CONNECTIONREFUSED;
    return 0;
}

Connection::Lock::Lock(Connection& connection)
    : m_loop(connection.m_loop) {
    pa_threaded_mainloop_lock(m_loop);
}

Connection::Lock::~Lock() {
    pa_threaded_mainloop_unlock(m_loop);
}

bool Connection::onOwnThread() const {
    return pa_threaded_mainloop_in_thread(m_loop) != 0;
}

bool Connection::ready() const {
    return pa_context_get_state(m_context) == PA_CONTEXT_READY;
}

int Connection::lastError() const {
    return pa_context_errno(m_context);
}

QString Connection::describe(int error) {
    const QString words = QString::fromUtf8(pa_strerror(error));
    // The server's own words say what broke, not what to do: the common cases get a next step.
    switch (error) {
    case PA_ERR_CONNECTIONTERMINATED:
        return QStringLiteral("The sound server stopped (%1) — restart it with `systemctl "
                              "--user restart pipewire-pulse` (or `pulseaudio --start`), then "
                              "listen again.")
            .arg(words);
    case PA_ERR_CONNECTIONREFUSED:
        return QStringLiteral("No sound server is running (%1) — start it with `systemctl "
                              "--user start pipewire-pulse` (or `pulseaudio --start`), then "
                              "listen again.")
            .arg(words);
    default:
        return words;
    }
}

void Connection::wake() {
    pa_threaded_mainloop_signal(m_loop, 0);
}

bool Connection::waitFor(const std::function<bool()>& done, milliseconds timeout) {
    Deadline deadline{this};
    // The deadline is in microseconds: a 3000 ms timeout puts the timer at now + 3,000,000 µs.
    const pa_usec_t at = pa_rtclock_now() + pa_usec_t(timeout.count()) * 1000;
    pa_time_event* timer = pa_context_rttime_new(m_context, at, &deadlinePassed, &deadline);
    bool result = false;
    for (;;) {
        if (done()) {
            result = true;
            break;
        }
        // A context that has failed also ends the wait, so a dropped connection does not hold the
        // caller until the deadline.
        if (deadline.passed || !PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context)))
            break;
        // Releases the lock while sleeping and takes it back before returning, so done() is always
        // checked with the lock held.
        pa_threaded_mainloop_wait(m_loop);
    }
    if (timer)
        pa_threaded_mainloop_get_api(m_loop)->time_free(timer);
    return result;
}

bool Connection::await(pa_operation* operation, milliseconds timeout) {
    if (!operation)
        return false;
    pa_operation_set_state_callback(
        operation, [](pa_operation*, void* self) { static_cast<Connection*>(self)->wake(); }, this);
    const bool done = waitFor(
        [operation] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; }, timeout);
    // The callback is cleared before the unref so that no later state change wakes through a stale
    // pointer.
    pa_operation_set_state_callback(operation, nullptr, nullptr);
    // Cancelling stops the request's callbacks, which write into buffers the caller is about to
    // drop.
    if (!done)
        pa_operation_cancel(operation);
    // A cancelled or failed operation counts as not completed, even when waitFor saw it leave the
    // running state.
    const bool completed = pa_operation_get_state(operation) == PA_OPERATION_DONE;
    pa_operation_unref(operation);
    return completed;
}

// m_wasReady separates losing an established connection from failing to connect. onLost fires once
// per drop, never during a connect that fails.
void Connection::stateChanged(pa_context* context, void* self) {
    auto* connection = static_cast<Connection*>(self);
    const pa_context_state_t state = pa_context_get_state(context);
    if (state == PA_CONTEXT_READY)
        connection->m_wasReady = true;
    if (!PA_CONTEXT_IS_GOOD(state) && connection->m_wasReady) {
        connection->m_wasReady = false;
        if (connection->onLost)
            connection->onLost(pa_context_errno(context));
    }
    connection->wake();
}

} // namespace quillet::pulse
