/*
 * Tests AudioConvert, which takes raw interleaved audio bytes in a given rate, channel count and
 * sample encoding and returns 16 kHz mono float samples. The tests build sine tones, feed them
 * through convertBuffer either whole or in blocks, and check the output length, level and sample
 * values. They also check the convertersMade count, which shows that one converter is kept while
 * the format stays the same and a new one is made when it changes. Resampler state must carry
 * across blocks, every encoding must decode to the right float, and unusable input must give an
 * empty result.
 */
#include "audio/AudioConvert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <vector>

using namespace quillet;

namespace {

// Sample i is amplitude * sin(2π·hertz·i / rate); for example 440 Hz at 48000 gives about 109
// samples per cycle, and `frames` at that rate lasts frames/rate seconds.
std::vector<float> sine(double hertz, int rate, std::size_t frames, float amplitude = 0.5f) {
    std::vector<float> samples(frames);
    for (std::size_t i = 0; i < frames; ++i)
        samples[i] = amplitude * float(std::sin(2.0 * std::numbers::pi * hertz * double(i) / rate));
    return samples;
}

// Produces L R L R order from two channels; `right` must be at least as long as `left`, since it
// is indexed by left's positions.
std::vector<float> interleave(const std::vector<float>& left, const std::vector<float>& right) {
    std::vector<float> frames;
    for (std::size_t i = 0; i < left.size(); ++i) {
        frames.push_back(left[i]);
        frames.push_back(right[i]);
    }
    return frames;
}

// `skip` drops the first samples, so the resampler's warm-up does not lower the level; `skip` must
// be smaller than samples.size(), or the mean divides zero by zero.
float rms(const std::vector<float>& samples, std::size_t skip = 0) {
    double sum = 0.0;
    for (std::size_t i = skip; i < samples.size(); ++i)
        sum += double(samples[i]) * samples[i];
    return float(std::sqrt(sum / double(samples.size() - skip)));
}

// convertBuffer takes a byte count, so the sample count is multiplied by sizeof(float).
std::vector<float> convert(AudioConvert& converter, const AudioFormat& format,
                           const std::vector<float>& samples) {
    return converter.convertBuffer(format, samples.data(), samples.size() * sizeof(float));
}

} // namespace

// One second of 48 kHz stereo is fed in ten blocks of 4800 frames. Each block should give about a
// third as many samples, 1600, with up to 1024 more allowed for output the resampler held back
// from earlier blocks.
TEST(AudioConvert, StereoAt48kBecomesAboutAThirdAsManyMonoSamples) {
    AudioConvert converter;
    const AudioFormat format{48000, 2, SampleFormat::F32LE};
    const std::vector<float> tone = sine(440, 48000, 48000);
    std::vector<float> out;
    // The offset steps by 4800 through 48000 samples, so the last block ends exactly at the tone's
    // end and the slice never runs past it.
    for (std::size_t offset = 0; offset < tone.size(); offset += 4800) {
        const std::vector<float> part(tone.begin() + std::ptrdiff_t(offset),
                                      tone.begin() + std::ptrdiff_t(offset + 4800));
        const std::vector<float> block = convert(converter, format, interleave(part, part));
        EXPECT_LE(block.size(), 1600u + 1024u);
        out.insert(out.end(), block.begin(), block.end());
    }
    // One second in, one second out, less the resampler's delay line.
    EXPECT_NEAR(double(out.size()), 16000.0, 400.0);
    // A sine of amplitude 0.5 has an RMS of 0.5/√2 ≈ 0.354; the first 2000 samples are skipped to
    // leave out the resampler's ramp-up.
    EXPECT_NEAR(rms(out, 2000), 0.5 / std::sqrt(2.0), 0.01);
    EXPECT_EQ(converter.convertersMade(), 1);
}

TEST(AudioConvert, ChannelsAreAveraged) {
    AudioConvert converter;
    const std::vector<float> left = sine(300, 16000, 1600);
    // The right channel is the left one negated, so averaging the two gives silence; at 16 kHz no
    // resampling happens, so 1600 frames give exactly 1600 samples.
    std::vector<float> right(left.size());
    for (std::size_t i = 0; i < left.size(); ++i)
        right[i] = -left[i];
    const std::vector<float> out =
        convert(converter, AudioFormat{16000, 2, SampleFormat::F32LE}, interleave(left, right));
    ASSERT_EQ(out.size(), 1600u);
    EXPECT_LT(rms(out), 1e-6f);
}

// Changing the rate (44100 to 48000) or the channel count (1 to 2) each costs one new converter,
// while repeating a format does not: the count runs 1, 1, 2, 3, 3.
TEST(AudioConvert, ANewFormatMakesANewConverterAndTheSameFormatReusesIt) {
    AudioConvert converter;
    const std::vector<float> block = sine(440, 44100, 4410);
    convert(converter, AudioFormat{44100, 1, SampleFormat::F32LE}, block);
    convert(converter, AudioFormat{44100, 1, SampleFormat::F32LE}, block);
    EXPECT_EQ(converter.convertersMade(), 1);
    convert(converter, AudioFormat{48000, 1, SampleFormat::F32LE}, block);
    EXPECT_EQ(converter.convertersMade(), 2);
    convert(converter, AudioFormat{48000, 2, SampleFormat::F32LE}, block);
    EXPECT_EQ(converter.convertersMade(), 3);
    convert(converter, AudioFormat{48000, 2, SampleFormat::F32LE}, block);
    EXPECT_EQ(converter.convertersMade(), 3);
}

TEST(AudioConvert, KeepsResamplerStateAcrossBlocks) {
    // A tone cut into small blocks must come out as smooth as in one piece: a resampler
    // restarted per block would click at every boundary.
    AudioConvert whole;
    // The tone is cut into 100 blocks of 441 samples (10 ms each) and compared sample by sample
    // with the same tone converted in one call, over the length both outputs share.
    AudioConvert pieces;
    const AudioFormat format{44100, 1, SampleFormat::F32LE};
    const std::vector<float> tone = sine(440, 44100, 44100);
    const std::vector<float> expected = convert(whole, format, tone);
    std::vector<float> got;
    for (std::size_t offset = 0; offset < tone.size(); offset += 441) {
        const std::vector<float> part(tone.begin() + std::ptrdiff_t(offset),
                                      tone.begin() + std::ptrdiff_t(offset + 441));
        const std::vector<float> block = convert(pieces, format, part);
        got.insert(got.end(), block.begin(), block.end());
    }
    const std::size_t common = std::min(expected.size(), got.size());
    // One second at 44.1 kHz should give about 16000 samples, so fewer than 14000 in common means
    // a large part of the output went missing.
    ASSERT_GT(common, 14000u);
    for (std::size_t i = 0; i < common; ++i)
        ASSERT_NEAR(got[i], expected[i], 1e-4) << "at sample " << i;
}

// One encoded input sample: its raw bytes and the float it must decode to.
struct EncodedSample {
    const char* name;
    SampleFormat format;
    std::vector<std::uint8_t> bytes;
    float expected;
};

TEST(AudioConvert, DecodesEverySampleEncoding) {
    // Worked example: S16LE bytes 0x00 0x40 are 0x4000 = 16384, and 16384/32768 = 0.5; in the same
    // way, 24-bit values are divided by 2^23 and 32-bit values by 2^31.
    const EncodedSample cases[] = {
        {"u8 mid-scale is silence", SampleFormat::U8, {0x80}, 0.0f},
        {"u8 full scale", SampleFormat::U8, {0x00}, -1.0f},
        {"s16le half", SampleFormat::S16LE, {0x00, 0x40}, 0.5f},
        {"s16be negative half", SampleFormat::S16BE, {0xC0, 0x00}, -0.5f},
        {"s24le half", SampleFormat::S24LE, {0x00, 0x00, 0x40}, 0.5f},
        {"s24be negative", SampleFormat::S24BE, {0x80, 0x00, 0x00}, -1.0f},
        {"s24 in 32 ignores the top byte", SampleFormat::S24In32LE, {0x00, 0x00, 0x40, 0x7F}, 0.5f},
        {"s24 in 32 big-endian", SampleFormat::S24In32BE, {0x00, 0xC0, 0x00, 0x00}, -0.5f},
        {"s32le quarter", SampleFormat::S32LE, {0x00, 0x00, 0x00, 0x20}, 0.25f},
        {"s32be quarter", SampleFormat::S32BE, {0x20, 0x00, 0x00, 0x00}, 0.25f},
        {"f32be", SampleFormat::F32BE, {0x3F, 0x00, 0x00, 0x00}, 0.5f},
        {"f32le NaN becomes silence", SampleFormat::F32LE, {0x00, 0x00, 0xC0, 0x7F}, 0.0f},
    };
    for (const EncodedSample& c : cases) {
        // Each case uses a fresh converter at 16 kHz mono, so one input frame gives exactly one
        // output sample and no earlier format affects it.
        AudioConvert converter;
        const std::vector<float> out = converter.convertBuffer(AudioFormat{16000, 1, c.format},
                                                               c.bytes.data(), c.bytes.size());
        ASSERT_EQ(out.size(), 1u) << c.name;
        EXPECT_FLOAT_EQ(out[0], c.expected) << c.name;
    }
}

TEST(AudioConvert, UnusableInputGivesNothing) {
    AudioConvert converter;
    const std::vector<float> block = sine(440, 16000, 160);
    // A zero rate, zero channels, an empty buffer, fewer bytes than one frame (3 bytes, while a
    // stereo S16 frame takes 4) and a null pointer with a nonzero size must all give no samples.
    EXPECT_TRUE(convert(converter, AudioFormat{0, 1, SampleFormat::F32LE}, block).empty());
    EXPECT_TRUE(convert(converter, AudioFormat{16000, 0, SampleFormat::F32LE}, block).empty());
    EXPECT_TRUE(convert(converter, AudioFormat{48000, 2, SampleFormat::F32LE}, {}).empty());
    // Less than a whole frame.
    EXPECT_TRUE(converter.convertBuffer(AudioFormat{48000, 2, SampleFormat::S16LE}, block.data(), 3)
                    .empty());
    EXPECT_TRUE(
        converter.convertBuffer(AudioFormat{48000, 2, SampleFormat::S16LE}, nullptr, 400).empty());
}
