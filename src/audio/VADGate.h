#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace quillet {

// Cuts one channel's stream of 16 kHz mono float samples into utterances by the level (RMS) of
// each block it is fed, against a threshold with hysteresis. An utterance carries up to the
// pre-roll of audio from before its first speech block and, when silence ended it, that whole
// silence; it is closed at the maximum length even while speech goes on, and dropped when it
// holds less speech than the minimum.
//
// One capture thread feeds a gate; the tuning setters may be called from another thread at any
// time (each is a single atomic store, applied from the next block on). `reset` and `setOnLevel`
// must not race with `process`.
class VADGate {
public:
    static constexpr double kSampleRate = 16000;
    using Utterance = std::vector<float>;
    using LevelCallback = std::function<void(float)>;

    VADGate() = default;
    VADGate(const VADGate&) = delete;
    VADGate& operator=(const VADGate&) = delete;

    // Feeds one block of any length; returns a finished utterance, if this block closed one.
    std::optional<Utterance> process(std::span<const float> samples);

    // Drops the open utterance and the pre-roll; keeps the tuning and the level callback.
    void reset();

    // The level of a block exactly as `process` measures it: the squares summed in sample
    // order in 32-bit floats, divided by the count, square-rooted. 0 for an empty block.
    static float rms(std::span<const float> samples);

    // A duration in seconds as a sample count at 16 kHz, truncated toward zero. Negative and
    // not-a-number durations count as 0, overlarge ones as the largest count.
    static std::int64_t sampleCount(double seconds);

    float speechThreshold() const { return m_speechThreshold.load(std::memory_order_relaxed); }
    void setSpeechThreshold(float level) {
        m_speechThreshold.store(level, std::memory_order_relaxed);
    }
    float exitFactor() const { return m_exitFactor.load(std::memory_order_relaxed); }
    void setExitFactor(float factor) { m_exitFactor.store(factor, std::memory_order_relaxed); }
    double trailingSilence() const { return m_trailingSilence.load(std::memory_order_relaxed); }
    void setTrailingSilence(double s) { m_trailingSilence.store(s, std::memory_order_relaxed); }
    double maxSegment() const { return m_maxSegment.load(std::memory_order_relaxed); }
    void setMaxSegment(double seconds) { m_maxSegment.store(seconds, std::memory_order_relaxed); }
    double preRoll() const { return m_preRoll.load(std::memory_order_relaxed); }
    void setPreRoll(double seconds) { m_preRoll.store(seconds, std::memory_order_relaxed); }
    double minSpeech() const { return m_minSpeech.load(std::memory_order_relaxed); }
    void setMinSpeech(double seconds) { m_minSpeech.store(seconds, std::memory_order_relaxed); }

    // Receives the level of every non-empty block, on the feeding thread, before any decision.
    void setOnLevel(LevelCallback callback) { m_onLevel = std::move(callback); }

    bool isSpeaking() const { return m_speaking; }
    // The last block fed was speech (not the silence that may yet close the utterance).
    bool hearsSpeech() const { return m_speaking && m_silentSamples == 0; }
    // The run of non-speech samples that ended the utterance `process` returned last (0 when
    // the maximum length closed it): how long the gate waited after the speech ended.
    std::int64_t closingSilenceSamples() const { return m_closingSilence; }
    // Samples of audio that the open utterance holds, and the pre-roll gathered while idle.
    std::size_t bufferedSamples() const { return m_buffer.size(); }
    // The open utterance so far; valid until the next `process` or `reset`.
    std::span<const float> openUtterance() const { return m_buffer; }
    std::size_t preRollSamples() const { return m_preBuffer.size(); }
    // The run of non-speech samples at the end of the open utterance so far (0 while speech
    // goes on), and the samples of speech it holds.
    std::int64_t silentSamples() const { return m_silentSamples; }
    std::int64_t speechSamples() const { return m_speechSamples; }
    // Whether the open utterance holds enough speech to be emitted when it closes.
    bool holdsEnoughSpeech() const { return m_speechSamples >= sampleCount(minSpeech()); }

private:
    void keepPreRoll(std::span<const float> samples);
    std::optional<Utterance> close();

    std::atomic<float> m_speechThreshold{0.012f};
    std::atomic<float> m_exitFactor{0.6f};
    std::atomic<double> m_trailingSilence{0.35};
    std::atomic<double> m_maxSegment{5.0};
    std::atomic<double> m_preRoll{0.25};
    std::atomic<double> m_minSpeech{0.3};
    LevelCallback m_onLevel;

    std::vector<float> m_buffer;
    std::vector<float> m_preBuffer;
    std::int64_t m_silentSamples = 0;
    std::int64_t m_speechSamples = 0;
    std::int64_t m_closingSilence = 0;
    bool m_speaking = false;
};

} // namespace quillet
