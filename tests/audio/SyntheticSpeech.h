#pragma once

#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

namespace quillet::test {

// Speech-like test signals at 16 kHz: noise in syllable-long bursts with pauses between, its
// loudness rising and falling as a voice's does, the same for the same seed.
inline std::vector<float> syllables(double seconds, unsigned seed, float level = 0.1f) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> syllable(0.08, 0.3);
    std::uniform_real_distribution<double> pause(0.03, 0.35);
    std::uniform_real_distribution<double> loudness(0.3, 1.0);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::vector<float> out(std::size_t(seconds * 16000), 0.0f);
    std::size_t at = 0;
    while (at < out.size()) {
        const auto length = std::size_t(syllable(random) * 16000);
        const double gain = loudness(random) * level;
        double low = 0; // a touch of low-pass: voiced sounds are not white
        for (std::size_t i = 0; i < length && at + i < out.size(); ++i) {
            const double shape = std::sin(M_PI * double(i) / double(length));
            low = 0.6 * low + 0.4 * noise(random);
            out[at + i] = float(gain * shape * low);
        }
        at += length + std::size_t(pause(random) * 16000);
    }
    return out;
}

// What a room brings back of `played`: `delaySeconds` later, `gainDb` quieter, with a short
// reverberation tail.
inline std::vector<float> roomEcho(const std::vector<float>& played, double delaySeconds,
                                   double gainDb) {
    const double gain = std::pow(10.0, gainDb / 20.0);
    const auto delay = std::size_t(delaySeconds * 16000);
    const std::size_t taps[] = {0, 37, 101, 223, 467, 811};
    const double weights[] = {1.0, 0.5, 0.35, 0.25, 0.15, 0.08};
    std::vector<float> out(played.size(), 0.0f);
    for (std::size_t t = 0; t < std::size(taps); ++t)
        for (std::size_t i = delay + taps[t]; i < out.size(); ++i)
            out[i] += float(gain * weights[t] * played[i - delay - taps[t]]);
    return out;
}

inline double energyDb(const std::vector<float>& samples, std::size_t from, std::size_t to) {
    double sum = 0;
    for (std::size_t i = from; i < to && i < samples.size(); ++i)
        sum += double(samples[i]) * samples[i];
    return 10.0 * std::log10(sum / double(std::max<std::size_t>(1, to - from)) + 1e-20);
}

} // namespace quillet::test
