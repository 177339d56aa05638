#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <span>

namespace quillet {

// Takes the far end's voice out of the microphone: it learns how what the call played comes
// back into the microphone and subtracts that. It works in 10 ms frames of 16 kHz mono float;
// each microphone frame follows the reference frame it is to be cleaned against. One thread
// at a time.
class EchoCanceller {
public:
    static constexpr int kSampleRate = 16000;
    static constexpr std::size_t kFrameSamples = 160;
    using Frame = std::span<float, kFrameSamples>;
    using ConstFrame = std::span<const float, kFrameSamples>;

    virtual ~EchoCanceller() = default;

    // What the far end played in the frame that the next microphone frame is cleaned against.
    virtual void analyzeReference(ConstFrame frame) = 0;
    // Cleans one microphone frame in place; its echo arrives about `delayMs` after the
    // reference frame given last.
    virtual void processMicrophone(Frame frame, int delayMs) = 0;
};

using EchoCancellerFactory = std::function<std::unique_ptr<EchoCanceller>()>;

} // namespace quillet
