#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>

namespace quillet {

// A one-way signal from the owner of long work (a download, a decode) to the threads doing
// it: once cancelled, always cancelled. Workers either ask `cancelled()` at their own pace or
// register an action that the cancelling thread runs at once.
class Cancellation {
public:
    void cancel();
    bool cancelled() const { return m_cancelled.load(); }

    // Runs `action` on the thread that cancels, or at once when that has happened already.
    // Returns a key for `remove`, which the worker must call before anything the action
    // touches goes away; `remove` waits for an action that is running. Watching does not
    // change the signal, so a worker holding it read-only may watch it too.
    int onCancel(std::function<void()> action) const;
    void remove(int key) const;

private:
    mutable std::mutex m_mutex;
    std::atomic<bool> m_cancelled{false};
    mutable std::map<int, std::function<void()>> m_actions;
    mutable int m_nextKey = 0;
};

} // namespace quillet
