/*
 * Keeps each stream's unmixed samples in a map by id and, on each take, mixes the same count off
 * the front of every buffer. push appends and records the push time, remove erases an empty stream
 * at once or flags a non-empty one so take drains it first, and take chooses the count, sums and
 * clips.
 */
#include "audio/StreamMixer.h"

#include <algorithm>
#include <limits>

namespace quillet {

StreamMixer::StreamMixer(std::int64_t staleMs, std::size_t maxLagSamples)
    : m_staleMs(staleMs)
    , m_maxLag(maxLagSamples) {}

void StreamMixer::push(std::uint32_t stream, const std::vector<float>& samples,
                       std::int64_t nowMs) {
    Pending& pending = m_streams[stream];
    pending.samples.insert(pending.samples.end(), samples.begin(), samples.end());
    pending.lastPushMs = nowMs;
    pending.removed = false;
}

void StreamMixer::remove(std::uint32_t stream) {
    const auto found = m_streams.find(stream);
    if (found == m_streams.end())
        return;
    if (found->second.samples.empty())
        m_streams.erase(found);
    else
        found->second.removed = true;
}

std::vector<float> StreamMixer::take(std::int64_t nowMs) {
    std::size_t longest = 0;
    std::size_t shortestLive = std::numeric_limits<std::size_t>::max();
    for (const auto& [id, pending] : m_streams) {
        longest = std::max(longest, pending.samples.size());
        const bool live = !pending.removed && nowMs - pending.lastPushMs <= m_staleMs;
        if (live)
            shortestLive = std::min(shortestLive, pending.samples.size());
    }
    // The shortest live buffer sets the count; with no live stream the longest is released whole.
    // Live buffers of 300 and 100 beside a stale 900 give 100.
    std::size_t count =
        shortestLive == std::numeric_limits<std::size_t>::max() ? longest : shortestLive;
    // A stale 9000 with the default lag of 8000 raises the count to 1000, so no buffer keeps more
    // than the lag.
    if (longest > m_maxLag)
        count = std::max(count, longest - m_maxLag);
    std::vector<float> mixed(count, 0.0f);
    for (auto it = m_streams.begin(); it != m_streams.end();) {
        std::deque<float>& samples = it->second.samples;
        // A shorter buffer adds only what it holds; the remaining slots get nothing from it.
        const std::size_t n = std::min(count, samples.size());
        for (std::size_t i = 0; i < n; ++i)
            mixed[i] += samples[i];
        samples.erase(samples.begin(), samples.begin() + std::ptrdiff_t(n));
        if (it->second.removed && samples.empty())
            it = m_streams.erase(it);
        else
            ++it;
    }
    for (float& sample : mixed)
        sample = std::clamp(sample, -1.0f, 1.0f);
    return mixed;
}

} // namespace quillet
