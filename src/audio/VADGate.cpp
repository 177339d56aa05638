#include "audio/VADGate.h"

#include <cmath>
#include <limits>

namespace quillet {

float VADGate::rms(std::span<const float> samples) {
    if (samples.empty())
        return 0.0f;
    float sum = 0.0f;
    for (float x : samples) {
        const float square = x * x; // rounded on its own: never fused into the addition
        sum += square;
    }
    return std::sqrt(sum / static_cast<float>(samples.size()));
}

std::int64_t VADGate::sampleCount(double seconds) {
    const double samples = seconds * kSampleRate;
    if (!(samples > 0.0)) // also not-a-number
        return 0;
    if (samples >= 9.2e18) // beyond what a signed 64-bit count holds
        return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(samples);
}

std::optional<VADGate::Utterance> VADGate::process(std::span<const float> samples) {
    if (samples.empty())
        return std::nullopt;
    const float level = rms(samples);
    if (m_onLevel)
        m_onLevel(level);

    const auto n = static_cast<std::int64_t>(samples.size());
    bool opening = false;
    if (!m_speaking) {
        if (!(level > speechThreshold())) {
            keepPreRoll(samples);
            return std::nullopt; // idle: nothing is buffered, so no length to check
        }
        m_buffer.insert(m_buffer.end(), m_preBuffer.begin(), m_preBuffer.end());
        m_preBuffer.clear();
        m_speaking = true;
        opening = true; // the block that opens speech is a speech block whatever the exit level
    }

    const float exitLevel = speechThreshold() * exitFactor();
    m_buffer.insert(m_buffer.end(), samples.begin(), samples.end());
    if (opening || level > exitLevel) {
        m_silentSamples = 0;
        m_speechSamples += n;
    } else {
        m_silentSamples += n;
        if (m_silentSamples >= sampleCount(trailingSilence()))
            return close();
    }
    if (static_cast<std::int64_t>(m_buffer.size()) >= sampleCount(maxSegment()))
        return close();
    return std::nullopt;
}

void VADGate::keepPreRoll(std::span<const float> samples) {
    m_preBuffer.insert(m_preBuffer.end(), samples.begin(), samples.end());
    const auto limit = static_cast<std::size_t>(
        std::min<std::int64_t>(sampleCount(preRoll()), std::numeric_limits<std::int32_t>::max()));
    if (m_preBuffer.size() > limit) // the oldest samples go, cutting mid-block where needed
        m_preBuffer.erase(m_preBuffer.begin(),
                          m_preBuffer.begin() +
                              static_cast<std::ptrdiff_t>(m_preBuffer.size() - limit));
}

std::optional<VADGate::Utterance> VADGate::close() {
    std::optional<Utterance> result;
    if (m_speechSamples >= sampleCount(minSpeech()) && !m_buffer.empty())
        result.emplace(m_buffer.begin(), m_buffer.end()); // a copy: the buffer keeps its capacity
    m_closingSilence = m_silentSamples;
    m_buffer.clear();
    m_silentSamples = 0;
    m_speechSamples = 0;
    m_speaking = false;
    return result;
}

void VADGate::reset() {
    m_buffer.clear();
    m_preBuffer.clear();
    m_silentSamples = 0;
    m_speechSamples = 0;
    m_speaking = false;
}

} // namespace quillet
