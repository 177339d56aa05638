#pragma once

#include "audio/EchoCanceller.h"
#include "audio/EchoDelayEstimator.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace quillet {

// The microphone's road through echo cancellation, with what the call played as the
// reference. The two streams come on two capture threads, each at its own pace; this puts them
// on one timeline (each stream's first block anchors it to the clock), follows the delay from
// a sound to its echo (EchoDelayEstimator) and hands the canceller every microphone frame with
// the reference frame that matches it. A microphone frame whose reference has not arrived yet
// is held until it has: the user's own lines can wait a moment, a frame cleaned against a
// reference it never saw cannot be mended. Should the reference stall, frames held longer than
// kLongestHoldSeconds go on without it.
//
// Without a reference attached the microphone passes through untouched. Thread-safe: the
// captures push from their threads, the owner attaches and detaches from its own.
class EchoPath {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    using DelayCallback = std::function<void(double seconds)>;
    // How far past the delay found the reference is fed: an echo that comes a little early
    // still finds its sound in the canceller's filter.
    static constexpr int kLeadMs = 20;
    static constexpr double kLongestHoldSeconds = 0.5;
    // How much reference is kept for the delay's changes.
    static constexpr double kReferenceKeptSeconds = 1.6;

    explicit EchoPath(EchoCancellerFactory cancellers, Clock clock = {},
                      EchoDelayEstimator::Tuning tuning = {});
    ~EchoPath();
    EchoPath(const EchoPath&) = delete;
    EchoPath& operator=(const EchoPath&) = delete;

    // A new far-end stream starts: the next reference block is its first. A fresh canceller
    // comes with it; the delay found last is kept as the first guess.
    void attachReference();
    // No far end any more: the microphone passes through, held frames with it.
    void detachReference();
    bool attached() const;
    // The microphone's stream starts afresh: its next block is its first.
    void restartMicrophone();

    // On the call capture's thread.
    void pushReference(std::span<const float> samples);
    // On the microphone's thread: the microphone's samples ready to go on, cleaned when a
    // reference is attached; held ones come out with a later block.
    std::vector<float> pushMicrophone(std::span<const float> samples);

    // The delay from a sound in the reference to its echo in the microphone, once found.
    std::optional<double> delaySeconds() const;
    // Called on the microphone's thread whenever the delay found changes.
    void setOnDelay(DelayCallback callback);

private:
    std::int64_t sampleAt(std::chrono::steady_clock::time_point time) const;
    std::int64_t delaySamples() const;
    bool referenceReady(std::int64_t micIndex) const;
    void processFrame(std::vector<float>& out);
    void hear(std::span<const float> frame, std::int64_t onTimeline);
    void passThroughHeld(std::vector<float>& out);
    float referenceSample(std::int64_t index) const;

    const EchoCancellerFactory m_cancellers;
    const Clock m_clock;
    const EchoDelayEstimator::Tuning m_tuning;

    mutable std::mutex m_mutex;
    std::unique_ptr<EchoCanceller> m_canceller; // none: nothing attached
    EchoDelayEstimator m_estimator;
    DelayCallback m_onDelay;
    std::optional<double> m_delay;

    // The reference since it was attached: its anchor, the samples kept and the index of the
    // first of them.
    std::optional<std::chrono::steady_clock::time_point> m_referenceStart;
    std::deque<float> m_reference;
    std::int64_t m_referenceFirst = 0;
    std::int64_t m_referenceEnd = 0;
    // The microphone since it started: its anchor, the samples held and the index of the first.
    std::optional<std::chrono::steady_clock::time_point> m_microphoneStart;
    std::deque<float> m_held;
    std::int64_t m_heldFirst = 0;
    // Where the microphone's sample 0 falls on the reference's timeline, once both started; and
    // how far along that timeline the estimator has heard the microphone.
    std::optional<std::int64_t> m_microphoneOffset;
    std::int64_t m_estimatorHeard = 0;
};

} // namespace quillet
