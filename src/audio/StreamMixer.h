#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <vector>

namespace quillet {

// Mixes several streams of 16 kHz mono samples that arrive separately and at their own
// pace into one. Mixed audio is released as far as every live stream has delivered, so that
// their samples line up; a stream that stopped delivering (a paused tab, say) for longer
// than `staleMs` no longer holds the others back, and no stream may hold back more than
// `maxLagSamples`, which bounds memory. Sums are clipped to ±1.0. Not thread-safe.
class StreamMixer {
public:
    explicit StreamMixer(std::int64_t staleMs = 300, std::size_t maxLagSamples = 8000);

    void push(std::uint32_t stream, const std::vector<float>& samples, std::int64_t nowMs);
    // The stream's samples still waiting are mixed out by later calls, then it is forgotten.
    void remove(std::uint32_t stream);
    // The mixed samples ready at `nowMs`; empty when none.
    std::vector<float> take(std::int64_t nowMs);

    std::size_t streamCount() const { return m_streams.size(); }

private:
    struct Pending {
        std::deque<float> samples;
        std::int64_t lastPushMs = 0;
        bool removed = false;
    };

    std::int64_t m_staleMs;
    std::size_t m_maxLag;
    std::map<std::uint32_t, Pending> m_streams;
};

} // namespace quillet
