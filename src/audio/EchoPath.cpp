/*
 * Carries microphone audio through an EchoCanceller, pairing each 10 ms microphone frame with a
 * reference frame shifted by the delay that EchoDelayEstimator finds. Each stream is anchored to
 * the clock when its first block arrives, and the gap between the two anchors places microphone
 * samples on the reference's timeline. pushReference keeps a bounded tail of the reference and
 * feeds the estimator. pushMicrophone holds samples until their reference has arrived, or until
 * the hold grows too long, then processFrame lets the estimator hear each frame, builds its
 * reference and cleans it. m_mutex guards all state, and the delay callback runs after the lock is
 * released.
 */
#include "audio/EchoPath.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace quillet {

namespace {

constexpr auto kFrame = std::int64_t(EchoCanceller::kFrameSamples);
constexpr double kRate = EchoCanceller::kSampleRate;

// Rounds to the nearest sample: 0.02 s gives 320 samples.
std::int64_t samplesIn(double seconds) {
    return std::int64_t(std::llround(seconds * kRate));
}

} // namespace

// An empty clock falls back to std::chrono::steady_clock::now.
EchoPath::EchoPath(EchoCancellerFactory cancellers, Clock clock, EchoDelayEstimator::Tuning tuning)
    : m_cancellers(std::move(cancellers))
    , m_clock(clock ? std::move(clock) : Clock(&std::chrono::steady_clock::now))
    , m_tuning(tuning)
    , m_estimator(tuning) {}

EchoPath::~EchoPath() = default;

void EchoPath::attachReference() {
    std::lock_guard lock(m_mutex);
    // With no factory the canceller stays null, so the reference is dropped and the microphone
    // passes through. m_delay is left as it is, so it serves as the first guess.
    m_canceller = m_cancellers ? m_cancellers() : nullptr;
    m_referenceStart.reset();
    m_reference.clear();
    m_referenceFirst = 0;
    m_referenceEnd = 0;
    // The reference will be anchored again, so the offset computed from the old anchor no longer
    // holds.
    m_microphoneOffset.reset();
}

void EchoPath::detachReference() {
    std::lock_guard lock(m_mutex);
    m_canceller.reset();
    m_referenceStart.reset();
    m_reference.clear();
    m_microphoneOffset.reset();
}

bool EchoPath::attached() const {
    std::lock_guard lock(m_mutex);
    return m_canceller != nullptr;
}

void EchoPath::restartMicrophone() {
    std::lock_guard lock(m_mutex);
    m_microphoneStart.reset();
    // Held samples not yet handed out are dropped, and microphone indices count from zero again.
    m_held.clear();
    m_heldFirst = 0;
    m_microphoneOffset.reset();
}

std::optional<double> EchoPath::delaySeconds() const {
    std::lock_guard lock(m_mutex);
    return m_delay;
}

void EchoPath::setOnDelay(DelayCallback callback) {
    std::lock_guard lock(m_mutex);
    m_onDelay = std::move(callback);
}

// A stream's first block began as many samples before its arrival as it holds: the anchor.
void EchoPath::pushReference(std::span<const float> samples) {
    std::lock_guard lock(m_mutex);
    if (!m_canceller || samples.empty())
        return;
    if (!m_referenceStart) {
        // The anchor is arrival time minus the block's length: a 320-sample block puts sample 0 20
        // ms before now.
        m_referenceStart =
            m_clock() - std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(double(samples.size()) / kRate));
        // The estimator's timeline starts with the reference; the microphone's sample 0 is
        // placed on it once both streams are on the clock.
        if (m_microphoneStart)
            m_microphoneOffset = sampleAt(*m_microphoneStart);
        m_estimatorHeard = 0;
        // The estimator's streams restart together at sample 0 of this reference; microphone audio
        // from before that point reaches it as silence through hear.
        m_estimator.restart();
    }
    m_reference.insert(m_reference.end(), samples.begin(), samples.end());
    m_referenceEnd += std::int64_t(samples.size());
    // 1.6 s keeps 25600 samples; older ones read as zero in referenceSample.
    const auto keep = std::size_t(samplesIn(kReferenceKeptSeconds));
    while (m_reference.size() > keep) {
        m_reference.pop_front();
        ++m_referenceFirst;
    }
    m_estimator.addReference(samples);
}

// Where `time` falls on the reference's timeline, in samples.
std::int64_t EchoPath::sampleAt(std::chrono::steady_clock::time_point time) const {
    // Negative when `time` comes before the reference's anchor.
    return samplesIn(std::chrono::duration<double>(time - *m_referenceStart).count());
}

std::int64_t EchoPath::delaySamples() const {
    return m_delay ? samplesIn(*m_delay) : 0;
}

float EchoPath::referenceSample(std::int64_t index) const {
    if (index < m_referenceFirst || index >= m_referenceEnd)
        return 0.0f; // before the reference began or long gone, or (stalled) not yet come
    return m_reference[std::size_t(index - m_referenceFirst)];
}

// The reference frame the microphone frame at `micIndex` is cleaned against has arrived.
bool EchoPath::referenceReady(std::int64_t micIndex) const {
    if (!m_microphoneOffset)
        return false;
    // The reference is shifted back by the delay and forward by the lead. For example, micIndex
    // 1600, offset 800, a 0.1 s delay (1600 samples) and 320 samples of lead give a start of 1120,
    // so the frame is ready once 1280 reference samples have arrived.
    const std::int64_t start =
        micIndex + *m_microphoneOffset - delaySamples() + samplesIn(kLeadMs / 1000.0);
    return m_referenceEnd >= start + kFrame;
}

std::vector<float> EchoPath::pushMicrophone(std::span<const float> samples) {
    std::unique_lock lock(m_mutex);
    if (!m_microphoneStart) {
        m_microphoneStart =
            m_clock() - std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(double(samples.size()) / kRate));
        if (m_referenceStart)
            m_microphoneOffset = sampleAt(*m_microphoneStart);
    }
    std::vector<float> out;
    if (!m_canceller) {
        passThroughHeld(out);
        // Advancing the index by the passed-through block keeps microphone indices counting from
        // the stream's start.
        m_heldFirst += std::int64_t(samples.size());
        out.insert(out.end(), samples.begin(), samples.end());
        return out;
    }
    m_held.insert(m_held.end(), samples.begin(), samples.end());
    const std::optional<double> before = m_delay;
    while (m_held.size() >= std::size_t(kFrame)) {
        // Past 8000 held samples (0.5 s) frames go on against whatever reference exists; missing
        // samples read as zero.
        const bool stalled = std::int64_t(m_held.size()) > samplesIn(kLongestHoldSeconds);
        if (!referenceReady(m_heldFirst) && !stalled)
            break;
        processFrame(out);
    }
    if (m_delay != before && m_delay && m_onDelay) {
        // The callback is copied and called outside the lock, so it can call delaySeconds or other
        // locked members without deadlocking on the non-recursive mutex.
        const DelayCallback callback = m_onDelay;
        const double delay = *m_delay;
        lock.unlock();
        callback(delay);
    }
    return out;
}

// The oldest held frame, its delay estimated and its echo cancelled, onto `out`.
void EchoPath::processFrame(std::vector<float>& out) {
    std::array<float, EchoCanceller::kFrameSamples> frame;
    std::copy_n(m_held.begin(), kFrame, frame.begin());
    m_held.erase(m_held.begin(), m_held.begin() + kFrame);
    // Takes the frame's index and advances the held start by one frame.
    const std::int64_t micIndex = std::exchange(m_heldFirst, m_heldFirst + kFrame);

    if (m_microphoneOffset)
        hear(frame, micIndex + *m_microphoneOffset);

    // Zero-filled, so until the streams share a timeline the canceller sees a silent reference.
    std::array<float, EchoCanceller::kFrameSamples> reference{};
    if (m_microphoneOffset) {
        const std::int64_t start =
            micIndex + *m_microphoneOffset - delaySamples() + samplesIn(kLeadMs / 1000.0);
        for (std::int64_t i = 0; i < kFrame; ++i)
            reference[std::size_t(i)] = referenceSample(start + i);
    }
    m_canceller->analyzeReference(reference);
    // The reference is already shifted by the estimated delay, so only the lead is left as the
    // delay to report.
    m_canceller->processMicrophone(frame, kLeadMs);
    out.insert(out.end(), frame.begin(), frame.end());
}

// The estimator hears the microphone on the reference's timeline from where the reference
// began; what it missed there (frames that went on before both streams were anchored) it
// hears as silence.
void EchoPath::hear(std::span<const float> frame, std::int64_t onTimeline) {
    // A frame already fully heard, for example after a restart, is not fed again.
    if (onTimeline + std::int64_t(frame.size()) <= m_estimatorHeard)
        return;
    // One second of zeros, so a long gap is fed in chunks of at most 16000 samples.
    const std::vector<float> silence(EchoCanceller::kSampleRate, 0.0f);
    while (onTimeline > m_estimatorHeard) { // the microphone restarted, or began late
        const auto gap = std::size_t(
            std::min<std::int64_t>(onTimeline - m_estimatorHeard, std::int64_t(silence.size())));
        if (m_estimator.addMicrophone(std::span(silence).first(gap)))
            m_delay = m_estimator.delaySeconds();
        m_estimatorHeard += std::int64_t(gap);
    }
    // Drops the part of the frame the estimator has already heard: heard up to 1000 and a frame at
    // 960 skips 40 samples.
    const std::int64_t skip = std::max<std::int64_t>(0, m_estimatorHeard - onTimeline);
    if (m_estimator.addMicrophone(frame.subspan(std::size_t(skip))))
        m_delay = m_estimator.delaySeconds();
    m_estimatorHeard = onTimeline + std::int64_t(frame.size());
}

void EchoPath::passThroughHeld(std::vector<float>& out) {
    // Held samples go out unchanged, and the index advances past them.
    out.insert(out.end(), m_held.begin(), m_held.end());
    m_heldFirst += std::int64_t(m_held.size());
    m_held.clear();
}

} // namespace quillet
