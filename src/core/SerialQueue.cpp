/*
 * Runs posted jobs on one worker thread in FIFO order. The mutex guards the job deque and the stop
 * flag, and the condition variable wakes the worker. sync is built on post. The destructor sets
 * the stop flag and then joins, so the worker finishes the remaining jobs first.
 */
#include "core/SerialQueue.h"

#include <future>

namespace quillet {

SerialQueue::SerialQueue(std::string label)
    : m_label(std::move(label))
    , m_thread([this] { run(); }) {}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void SerialQueue::post(std::function<void()> job) {
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
}

void SerialQueue::sync(const std::function<void()>& job) {
    if (std::this_thread::get_id() == m_thread.get_id()) {
        job(); // already on the queue: waiting for ourselves would never end
        return;
    }
    std::promise<void> done;
    // The job and the promise are captured by reference. That holds only because this call waits
    // below until the job has run.
    post([&] {
        job();
        done.set_value();
    });
    done.get_future().wait();
}

void SerialQueue::run() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            // The queue is checked before the stop flag, so a job still queued at destruction runs
            // before the worker returns.
            if (m_jobs.empty())
                return; // stopping, and everything submitted has run
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        job();
    }
}

} // namespace quillet
