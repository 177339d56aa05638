#pragma once

#include "bank/Speaker.h"

#include <vector>

namespace quillet {

// One utterance waiting for transcription: 16 kHz mono samples as the gate emitted them, and
// the channel it came from.
struct Chunk {
    std::vector<float> audio;
    Speaker who = Speaker::them;

    friend bool operator==(const Chunk&, const Chunk&) = default;
};

} // namespace quillet
