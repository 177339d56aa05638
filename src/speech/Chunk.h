#pragma once

#include "bank/Speaker.h"

#include <chrono>
#include <cstdint>
#include <vector>

namespace quillet {

// How an utterance left its gate, for measuring the road from speech to card.
struct ChunkTiming {
    std::chrono::steady_clock::time_point closedAt{}; // none: when it was queued
    double closingSilence = 0; // seconds the gate waited after the speech ended
    // The look taken in the utterance's closing silence, when nothing but silence followed it:
    // its text is the utterance's (0: none).
    std::uint64_t closingLook = 0;

    friend bool operator==(const ChunkTiming&, const ChunkTiming&) = default;
};

// One utterance waiting for transcription: 16 kHz mono samples as the gate emitted them, and
// the channel it came from.
struct Chunk {
    std::vector<float> audio;
    Speaker who = Speaker::them;
    ChunkTiming timing{};

    friend bool operator==(const Chunk&, const Chunk&) = default;
};

} // namespace quillet
