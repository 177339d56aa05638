#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace quillet {

// One worker thread that runs submitted jobs one at a time, in submission order.
// Destruction runs every job already submitted before the thread ends, so nothing handed
// to the queue is lost at a normal exit.
class SerialQueue {
public:
    explicit SerialQueue(std::string label);
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& label() const { return m_label; }

    // Queues `job` and returns at once.
    void post(std::function<void()> job);
    // Queues `job` and waits until it, and so every job before it, has run.
    void sync(const std::function<void()>& job);

private:
    void run();

    std::string m_label;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace quillet
