/*
 * Converts interleaved PCM blocks to mono float samples at kTargetRate. convertBuffer compares
 * each block's format with the last one prepared, and prepareFor rebuilds the libsoxr resampler
 * only when that format changes. downmix then decodes and averages every frame into the reused
 * m_mono, which the resampler turns into output. m_usable gates all conversion: an invalid format
 * or a failed soxr_create leaves it false, so every block in that format returns empty until the
 * format changes or reset is called.
 */
#include "audio/AudioConvert.h"

#include <soxr.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace quillet {
namespace {

// Assembles `bytes` bytes into one value; for bytes 0x34 0x12, little-endian gives 0x1234 and
// big-endian gives 0x3412.
std::uint32_t readUnsigned(const unsigned char* p, int bytes, bool bigEndian) {
    std::uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) {
        const int shift = bigEndian ? 8 * (bytes - 1 - i) : 8 * i;
        value |= std::uint32_t(p[i]) << shift;
    }
    return value;
}

// Sign-extends the low `bits` bits of `value` and scales to full scale ±1.0.
float signedToFloat(std::uint32_t value, int bits) {
    // Moving the sample's top bit into bit 31 lets the int32 cast do the sign extension; dividing
    // by 2^31 maps 16-bit 0x8000 to -1.0 and 0x7FFF to just under +1.0.
    const std::uint32_t shifted = value << (32 - bits);
    return float(std::int32_t(shifted)) / 2147483648.0f;
}

float decodeSample(const unsigned char* p, SampleFormat format) {
    switch (format) {
    case SampleFormat::U8:
        // Unsigned and centred on 128: 0 gives -1.0, 128 gives 0.0 and 255 about 0.992.
        return (float(p[0]) - 128.0f) / 128.0f;
    case SampleFormat::S16LE:
    case SampleFormat::S16BE:
        return signedToFloat(readUnsigned(p, 2, format == SampleFormat::S16BE), 16);
    case SampleFormat::S24LE:
    case SampleFormat::S24BE:
        return signedToFloat(readUnsigned(p, 3, format == SampleFormat::S24BE), 24);
    case SampleFormat::S24In32LE:
    case SampleFormat::S24In32BE:
        // The mask keeps the low three bytes, so whatever the padding byte holds is ignored.
        return signedToFloat(readUnsigned(p, 4, format == SampleFormat::S24In32BE) & 0xFFFFFFu, 24);
    case SampleFormat::S32LE:
    case SampleFormat::S32BE:
        return signedToFloat(readUnsigned(p, 4, format == SampleFormat::S32BE), 32);
    case SampleFormat::F32LE:
    case SampleFormat::F32BE: {
        // The integer's bits are reinterpreted as a float in host order; `value == value` is false
        // only for NaN.
        const float value = std::bit_cast<float>(readUnsigned(p, 4, format == SampleFormat::F32BE));
        return value == value ? value : 0.0f; // a NaN from a broken source becomes silence
    }
    }
    // Reached only for a value outside the enumerators.
    return 0.0f;
}

// Averages the channels of each frame into `mono`.
void downmix(const AudioFormat& format, const unsigned char* data, std::size_t frames,
             std::vector<float>& mono) {
    mono.resize(frames);
    const std::size_t sampleBytes = bytesPerSample(format.sampleFormat);
    // Little-endian float mono on a little-endian host already has the output layout, so it is
    // copied as a whole; NaNs are still zeroed, as decodeSample would do.
    if (format.sampleFormat == SampleFormat::F32LE && format.channels == 1 &&
        std::endian::native == std::endian::little) {
        std::memcpy(mono.data(), data, frames * sampleBytes);
        for (float& sample : mono)
            sample = sample == sample ? sample : 0.0f;
        return;
    }
    // Each frame's sum is multiplied by 1/channels; a stereo frame of 0.5 and -0.5 gives 0.0.
    const float scale = 1.0f / float(format.channels);
    for (std::size_t frame = 0; frame < frames; ++frame) {
        float sum = 0.0f;
        for (int channel = 0; channel < format.channels; ++channel) {
            // `data` advances one sample at a time, so the channels of a frame are read in their
            // interleaved order.
            sum += decodeSample(data, format.sampleFormat);
            data += sampleBytes;
        }
        mono[frame] = sum * scale;
    }
}

} // namespace

void AudioConvert::SoxrDeleter::operator()(soxr* converter) const {
    soxr_delete(converter);
}

AudioConvert::AudioConvert() = default;
AudioConvert::~AudioConvert() = default;

void AudioConvert::reset() {
    // Clearing the format makes the next convertBuffer call prepareFor, so the next recording
    // starts with a fresh resampler.
    m_inputFormat.reset();
    m_resampler.reset();
    m_usable = false;
}

void AudioConvert::prepareFor(const AudioFormat& format) {
    m_inputFormat = format;
    m_resampler.reset();
    m_usable = false;
    // Counted before validation, so a format that turns out unusable still counts as a converter
    // made.
    ++m_convertersMade;
    if (!format.isValid()) {
        std::fprintf(stdout, "[AudioConvert] unsupported input format: %d Hz, %d channels\n",
                     format.sampleRate, format.channels);
        std::fflush(stdout);
        return;
    }
    // At the target rate there is no resampler and convertBuffer returns the downmixed samples
    // directly.
    if (format.sampleRate != kTargetRate) {
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        soxr_error_t error = nullptr;
        m_resampler.reset(
            soxr_create(format.sampleRate, kTargetRate, 1, &error, &io, &quality, nullptr));
        if (error) {
            std::fprintf(stdout, "[AudioConvert] %s\n", error);
            std::fflush(stdout);
            m_resampler.reset();
            return;
        }
    }
    m_usable = true;
}

std::vector<float> AudioConvert::convertBuffer(const AudioFormat& format, const void* data,
                                               std::size_t byteCount) {
    // A block in the same format reuses the resampler and the filter state it carries from the
    // previous block.
    if (!m_inputFormat || *m_inputFormat != format)
        prepareFor(format);
    if (!m_usable || data == nullptr)
        return {};
    // Bytes of a trailing partial frame are dropped; 1000 bytes of S16LE stereo at 4 bytes per
    // frame give 250 frames.
    const std::size_t frames = byteCount / format.bytesPerFrame();
    if (frames == 0)
        return {};
    downmix(format, static_cast<const unsigned char*>(data), frames, m_mono);
    if (!m_resampler)
        return m_mono;

    // An estimate of the output size plus headroom: 4800 frames at 48000 Hz give 1600 + 1024 =
    // 2624 slots.
    const std::size_t capacity =
        std::size_t(double(frames) * kTargetRate / format.sampleRate) + 1024;
    std::vector<float> out(capacity);
    std::size_t consumed = 0;
    std::size_t produced = 0;
    while (consumed < frames) {
        std::size_t inDone = 0;
        std::size_t outDone = 0;
        // The buffer doubles whenever the space handed to soxr_process is used up.
        if (produced == out.size())
            out.resize(out.size() * 2);
        const soxr_error_t error =
            soxr_process(m_resampler.get(), m_mono.data() + consumed, frames - consumed, &inDone,
                         out.data() + produced, out.size() - produced, &outDone);
        if (error) {
            std::fprintf(stdout, "[AudioConvert] %s\n", error);
            std::fflush(stdout);
            return {};
        }
        consumed += inDone;
        produced += outDone;
        // When a call neither consumes nor produces, the loop ends instead of repeating the same
        // call forever.
        if (inDone == 0 && outDone == 0)
            break;
    }
    // The output can be shorter than the ratio suggests while the resampler's delay line fills.
    out.resize(produced);
    return out;
}

} // namespace quillet
