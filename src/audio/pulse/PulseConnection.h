#pragma once

#include <pulse/context.h>
#include <pulse/operation.h>
#include <pulse/thread-mainloop.h>

#include <QString>

#include <chrono>
#include <functional>

namespace quillet::pulse {

using std::chrono::milliseconds;

// Every wait on the server is bounded by one of these.
inline constexpr milliseconds kConnectTimeout{3000};
inline constexpr milliseconds kRequestTimeout{3000};

// One client connection to the sound server with its own event thread (libpulse's threaded
// main loop). Its callbacks run on that thread with the loop's lock held; everything else
// takes the lock through `Lock` before touching the context or its streams.
class Connection {
public:
    explicit Connection(const char* purpose);
    ~Connection(); // must not run on the connection's own thread
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Connects to the server named by PULSE_SERVER, else the user's; never spawns one.
    // Returns 0 or the server's error code.
    int connect(milliseconds timeout = kConnectTimeout);

    class Lock {
    public:
        explicit Lock(Connection& connection);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        pa_threaded_mainloop* m_loop;
    };

    pa_context* context() const { return m_context; }
    pa_threaded_mainloop* loop() const { return m_loop; }
    bool onOwnThread() const;
    bool ready() const; // lock held

    // Lock held: waits until `done()` holds, the connection fails or `timeout` passes;
    // returns whether `done()` holds.
    bool waitFor(const std::function<bool()>& done, milliseconds timeout = kRequestTimeout);
    // Lock held: waits for `operation` and releases it; cancels it on timeout. Returns
    // whether it completed.
    bool await(pa_operation* operation, milliseconds timeout = kRequestTimeout);
    // Wakes `waitFor`; callbacks call it after recording their result.
    void wake();

    // Called on the connection's thread, lock held, when an established connection drops.
    std::function<void(int error)> onLost;

    int lastError() const; // lock held
    static QString describe(int error);

private:
    static void stateChanged(pa_context* context, void* self);

    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    bool m_wasReady = false;
    bool m_started = false;
};

} // namespace quillet::pulse
