#pragma once

#include <cstddef>

namespace quillet {

// The PCM sample encodings a sound server can deliver. Integer samples are signed except U8.
enum class SampleFormat {
    U8,
    S16LE,
    S16BE,
    S24LE,
    S24BE,
    S24In32LE, // 24 significant bits in the low three bytes of a 32-bit word
    S24In32BE,
    S32LE,
    S32BE,
    F32LE,
    F32BE,
};

std::size_t bytesPerSample(SampleFormat format);

// The layout of a block of interleaved PCM frames.
struct AudioFormat {
    int sampleRate = 0;
    int channels = 0;
    SampleFormat sampleFormat = SampleFormat::F32LE;

    bool isValid() const;
    std::size_t bytesPerFrame() const {
        return bytesPerSample(sampleFormat) * std::size_t(channels);
    }
    friend bool operator==(const AudioFormat&, const AudioFormat&) = default;
};

} // namespace quillet
