#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>

namespace quillet {

// Finds how long after the far end's sound its echo reaches the microphone, by the
// cross-correlation of the two streams' loudness (in 4 ms blocks) over the last few seconds.
// Loudness, not the waveform: a room's reverberation and the loudspeaker's colouring leave the
// rise and fall of speech in place while they scramble its phase. Only stretches where the far
// end spoke count, and a new delay is taken only once two estimates in a row agree on it, so
// the user's own words or a quiet call never move it.
//
// Both streams start at the same instant (sample 0 of each) and are fed in order, each from
// one thread at a time; the owner keeps them apart from each other.
class EchoDelayEstimator {
public:
    static constexpr int kSampleRate = 16000;
    static constexpr std::size_t kBlockSamples = 64; // 4 ms

    struct Tuning {
        double earliestSeconds = -0.1; // an echo before its sound: the streams' start jittered
        double latestSeconds = 1.0;
        double windowSeconds = 4.0;
        double shortestWindowSeconds = 1.5; // the first estimates, early in a session       // how
                                            // much of both streams is compared
        double intervalSeconds = 0.5;       // how often, in microphone audio
        double leastCorrelation = 0.3;      // a peak below this says nothing
        double leastProminence = 5.0;       // nor one fewer standard deviations above the others
        double leastFarEndActivity = 0.2;   // the share of loud far-end blocks in the window
    };

    EchoDelayEstimator();
    explicit EchoDelayEstimator(Tuning tuning);

    void addReference(std::span<const float> samples);
    // Returns true when this estimate was taken and changed the delay.
    bool addMicrophone(std::span<const float> samples);

    // The delay taken, none until the first confident estimate.
    std::optional<double> delaySeconds() const;
    // The strength (normalised correlation) of the last estimate taken, 0 before any.
    double confidence() const { return m_confidence; }

    // Forgets both streams (a new start instant); keeps the delay taken as the best guess.
    void restart();

private:
    struct Stream {
        std::deque<float> loudness; // one value per block, the oldest first
        std::int64_t firstBlock = 0;
        std::size_t partial = 0; // samples of the block under way
        double energy = 0;
        void add(std::span<const float> samples, std::size_t keep);
        std::int64_t endBlock() const { return firstBlock + std::int64_t(loudness.size()); }
    };
    bool estimate();
    std::optional<std::pair<std::int64_t, double>> strongestLag() const;

    Tuning m_tuning;
    Stream m_reference;
    Stream m_microphone;
    std::int64_t m_nextEstimateBlock = 0;
    std::optional<std::int64_t> m_delayBlocks;
    std::optional<std::int64_t> m_candidate; // the last estimate not yet confirmed
    double m_confidence = 0;
};

} // namespace quillet
