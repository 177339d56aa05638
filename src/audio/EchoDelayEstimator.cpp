#include "audio/EchoDelayEstimator.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace quillet {

namespace {

constexpr double kBlockSeconds =
    double(EchoDelayEstimator::kBlockSamples) / EchoDelayEstimator::kSampleRate;
// Loudness is the block's energy in decibels, floored: digital silence and a quiet room then
// read alike instead of as a bottomless fall.
constexpr double kFloorDb = -70;
// A far-end block this much above the floor is speech.
constexpr double kActiveDb = -50;
// Two estimates agree when they are this many blocks apart or fewer.
constexpr std::int64_t kAgreementBlocks = 2;

std::int64_t blocks(double seconds) {
    return std::int64_t(std::lround(seconds / kBlockSeconds));
}

} // namespace

EchoDelayEstimator::EchoDelayEstimator()
    : EchoDelayEstimator(Tuning{}) {}

EchoDelayEstimator::EchoDelayEstimator(Tuning tuning)
    : m_tuning(tuning)
    , m_nextEstimateBlock(
          blocks(tuning.shortestWindowSeconds + std::max(0.0, tuning.latestSeconds))) {}

void EchoDelayEstimator::Stream::add(std::span<const float> samples, std::size_t keep) {
    for (const float sample : samples) {
        energy += double(sample) * sample;
        if (++partial < kBlockSamples)
            continue;
        const double mean = energy / double(kBlockSamples);
        loudness.push_back(float(std::max(kFloorDb, 10.0 * std::log10(mean + 1e-12))));
        partial = 0;
        energy = 0;
    }
    while (loudness.size() > keep) {
        loudness.pop_front();
        ++firstBlock;
    }
}

void EchoDelayEstimator::addReference(std::span<const float> samples) {
    const auto keep = std::size_t(
        blocks(m_tuning.windowSeconds + m_tuning.latestSeconds - m_tuning.earliestSeconds) + 8);
    m_reference.add(samples, keep);
}

bool EchoDelayEstimator::addMicrophone(std::span<const float> samples) {
    m_microphone.add(samples, std::size_t(blocks(m_tuning.windowSeconds) + 8));
    if (m_microphone.endBlock() < m_nextEstimateBlock)
        return false;
    m_nextEstimateBlock =
        m_microphone.endBlock() + std::max<std::int64_t>(1, blocks(m_tuning.intervalSeconds));
    return estimate();
}

std::optional<double> EchoDelayEstimator::delaySeconds() const {
    if (!m_delayBlocks)
        return std::nullopt;
    return double(*m_delayBlocks) * kBlockSeconds;
}

void EchoDelayEstimator::restart() {
    m_reference = {};
    m_microphone = {};
    m_candidate.reset();
    m_nextEstimateBlock =
        blocks(m_tuning.shortestWindowSeconds + std::max(0.0, m_tuning.latestSeconds));
}

namespace {

// The rises of loudness, block by block: a room's reverberation drags out the fall of each
// sound but leaves its onset where it was, so onsets line up at the direct path's delay.
std::vector<double> onsets(const std::deque<float>& loudness, std::int64_t first,
                           std::int64_t begin, std::int64_t count) {
    std::vector<double> out(std::size_t(count), 0.0);
    for (std::int64_t i = 0; i < count; ++i) {
        const std::int64_t at = begin + i - first;
        if (at > 0)
            out[std::size_t(i)] =
                std::max(0.0, double(loudness[std::size_t(at)]) - loudness[std::size_t(at - 1)]);
    }
    return out;
}

// Removes the mean; returns the power left.
double centre(std::vector<double>& values) {
    double mean = 0;
    for (const double value : values)
        mean += value;
    mean /= double(std::max<std::size_t>(1, values.size()));
    double power = 0;
    for (double& value : values) {
        value -= mean;
        power += value * value;
    }
    return power;
}

} // namespace

// The lag (microphone block minus reference block) whose normalised correlation over the
// window is highest, with that correlation; none when the far end was mostly quiet or no lag
// stands out from the others.
std::optional<std::pair<std::int64_t, double>> EchoDelayEstimator::strongestLag() const {
    // The whole window once there is that much; before, as much as every lag can be compared
    // over, so that the first questions of a session already find the delay.
    const std::int64_t micEnd = m_microphone.endBlock();
    const std::int64_t window =
        std::min(blocks(m_tuning.windowSeconds),
                 micEnd - std::max<std::int64_t>(0, blocks(m_tuning.latestSeconds)));
    if (window < blocks(m_tuning.shortestWindowSeconds))
        return std::nullopt;
    const std::int64_t micBegin = micEnd - window;
    if (micBegin < m_microphone.firstBlock)
        return std::nullopt;
    std::vector<double> mic =
        onsets(m_microphone.loudness, m_microphone.firstBlock, micBegin, window);
    const double micPower = centre(mic);
    if (micPower <= 0)
        return std::nullopt;

    // The far end's onsets and loud blocks over every lag's stretch at once, with running sums
    // for each stretch's mean, power and activity.
    const std::int64_t earliest = blocks(m_tuning.earliestSeconds);
    const std::int64_t latest = blocks(m_tuning.latestSeconds);
    const std::int64_t spanBegin = std::max(micBegin - latest, m_reference.firstBlock);
    const std::int64_t spanEnd = std::min(micEnd - earliest, m_reference.endBlock());
    if (spanEnd - spanBegin < window)
        return std::nullopt;
    const std::vector<double> far =
        onsets(m_reference.loudness, m_reference.firstBlock, spanBegin, spanEnd - spanBegin);
    std::vector<double> sum(far.size() + 1, 0.0);
    std::vector<double> squares(far.size() + 1, 0.0);
    std::vector<std::int64_t> loud(far.size() + 1, 0);
    for (std::size_t i = 0; i < far.size(); ++i) {
        sum[i + 1] = sum[i] + far[i];
        squares[i + 1] = squares[i] + far[i] * far[i];
        const float level =
            m_reference.loudness[std::size_t(spanBegin + std::int64_t(i) - m_reference.firstBlock)];
        loud[i + 1] = loud[i] + (level > kActiveDb ? 1 : 0);
    }

    std::vector<std::pair<std::int64_t, double>> correlations;
    for (std::int64_t lag = earliest; lag <= latest; ++lag) {
        const std::int64_t farBegin = micBegin - lag;
        if (farBegin < spanBegin || farBegin + window > spanEnd)
            continue;
        const auto from = std::size_t(farBegin - spanBegin);
        const auto to = from + std::size_t(window);
        if (double(loud[to] - loud[from]) < m_tuning.leastFarEndActivity * double(window))
            continue;
        const double farSum = sum[to] - sum[from];
        const double farPower = squares[to] - squares[from] - farSum * farSum / double(window);
        if (farPower <= 0)
            continue;
        // The microphone's stretch has its mean removed: the far end's mean drops out.
        double product = 0;
        for (std::size_t i = 0; i < mic.size(); ++i)
            product += far[from + i] * mic[i];
        correlations.emplace_back(lag, product / std::sqrt(farPower * micPower));
    }
    if (correlations.size() < 8)
        return std::nullopt;
    double mean = 0;
    double square = 0;
    for (const auto& [lag, value] : correlations) {
        mean += value;
        square += value * value;
    }
    mean /= double(correlations.size());
    const double spread =
        std::sqrt(std::max(0.0, square / double(correlations.size()) - mean * mean));
    const auto best =
        std::max_element(correlations.begin(), correlations.end(),
                         [](const auto& a, const auto& b) { return a.second < b.second; });
    if (spread <= 0 || (best->second - mean) / spread < m_tuning.leastProminence)
        return std::nullopt;
    return *best;
}

bool EchoDelayEstimator::estimate() {
    const std::optional<std::pair<std::int64_t, double>> lag = strongestLag();
    if (!lag || lag->second < m_tuning.leastCorrelation)
        return false;
    const std::int64_t found = lag->first;
    const bool agrees = m_candidate && std::abs(*m_candidate - found) <= kAgreementBlocks;
    m_candidate = found;
    if (!agrees && m_delayBlocks)
        return false; // one estimate moves nothing that two have set
    m_confidence = lag->second;
    if (m_delayBlocks && std::abs(*m_delayBlocks - found) <= kAgreementBlocks / 2)
        return false;
    m_delayBlocks = found;
    return true;
}

} // namespace quillet
