#pragma once

#include "audio/AudioFormat.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

struct soxr;

namespace quillet {

// Turns interleaved PCM blocks of any format into the engine's audio: 32-bit float samples,
// 16,000 per second, one channel. Channels are averaged, then resampled with libsoxr. One
// resampler, with its filter state, serves every block while the input format stays the
// same; a block in another format makes a new one. Used by one thread at a time.
class AudioConvert {
public:
    static constexpr int kTargetRate = 16000;

    AudioConvert();
    ~AudioConvert();
    AudioConvert(const AudioConvert&) = delete;
    AudioConvert& operator=(const AudioConvert&) = delete;

    // The converted samples of the whole frames in `data`; empty when nothing could be
    // converted (an unusable format, or a resampler still filling its delay line).
    std::vector<float> convertBuffer(const AudioFormat& format, const void* data,
                                     std::size_t byteCount);

    // Forgets the converter, so that audio of a new recording does not start with the tail
    // of the previous one held in the resampler's delay line.
    void reset();

    // How many converters this instance has made so far: one per change of input format.
    int convertersMade() const { return m_convertersMade; }

private:
    struct SoxrDeleter {
        void operator()(soxr* converter) const;
    };

    void prepareFor(const AudioFormat& format);

    std::optional<AudioFormat> m_inputFormat;
    std::unique_ptr<soxr, SoxrDeleter> m_resampler; // none when no resampling is needed
    bool m_usable = false;
    int m_convertersMade = 0;
    std::vector<float> m_mono; // reused between blocks of one thread
};

} // namespace quillet
