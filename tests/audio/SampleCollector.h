/*
 * Collects sample blocks and stop reasons that a capture hands over on its own thread, so that a
 * test thread can block until enough has arrived. Both handlers append under one mutex and notify
 * a single condition variable. Each waiter sleeps on that variable and rechecks its own predicate
 * over the shared buffers, and it gives up after its timeout. The level check is the RMS of
 * 4,000-sample windows that overlap by half, which is 0.25 s at 16 kHz.
 */
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace quillet::test {

// Gathers what a capture delivers on its own thread, and lets the test wait for it with a
// time limit.
template <typename StopReason> class SampleCollector {
public:
    // The lambda captures `this`, so the collector has to outlive every capture that holds this
    // handler.
    std::function<void(const std::vector<float>&)> samplesHandler() {
        return [this](const std::vector<float>& block) {
            std::lock_guard lock(m_mutex);
            m_samples.insert(m_samples.end(), block.begin(), block.end());
            m_changed.notify_all();
        };
    }
    std::function<void(const StopReason&)> stoppedHandler() {
        return [this](const StopReason& reason) {
            std::lock_guard lock(m_mutex);
            m_stops.push_back(reason);
            m_changed.notify_all();
        };
    }

    // Waits until at least `count` samples came in after the first `from`.
    bool waitForSamples(std::size_t count, std::size_t from = 0,
                        std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::unique_lock lock(m_mutex);
        // The predicate form of `wait_for` ignores spurious wakeups and returns the predicate's
        // last value. For example, from = 16,000 and count = 8,000 waits for 24,000 samples in
        // total.
        return m_changed.wait_for(lock, timeout, [&] { return m_samples.size() >= from + count; });
    }
    // Waits until the loudest 0.25 s window from `from` on has at least `level` RMS.
    bool waitForLevel(float level, std::size_t from,
                      std::chrono::milliseconds timeout = std::chrono::seconds(15)) {
        std::unique_lock lock(m_mutex);
        // The loudest window is computed again over the whole tail on every notification, so each
        // wakeup costs time in proportion to the buffered samples.
        return m_changed.wait_for(lock, timeout, [&] { return loudestLocked(from) >= level; });
    }
    bool waitForStop(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return !m_stops.empty(); });
    }

    std::size_t size() {
        std::lock_guard lock(m_mutex);
        return m_samples.size();
    }
    float loudest(std::size_t from) {
        std::lock_guard lock(m_mutex);
        return loudestLocked(from);
    }
    std::vector<StopReason> stops() {
        std::lock_guard lock(m_mutex);
        // Returns a copy, so the caller can read it after the lock is released.
        return m_stops;
    }

private:
    float loudestLocked(std::size_t from) const {
        constexpr std::size_t kWindow = 4000;
        float best = 0.0f;
        // Only full windows count, and they hop by 2,000. With 10,000 samples and from = 0 the
        // windows start at 0, 2,000, 4,000 and 6,000. With fewer than from + 4,000 samples there
        // is no window and the result stays 0.
        for (std::size_t start = from; start + kWindow <= m_samples.size(); start += kWindow / 2) {
            // Sums in double so that 4,000 squared floats lose no precision. A constant 0.1 window
            // gives an RMS of 0.1.
            double sum = 0.0;
            for (std::size_t i = start; i < start + kWindow; ++i)
                sum += double(m_samples[i]) * double(m_samples[i]);
            best = std::max(best, float(std::sqrt(sum / kWindow)));
        }
        return best;
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<float> m_samples;
    std::vector<StopReason> m_stops;
};

} // namespace quillet::test
