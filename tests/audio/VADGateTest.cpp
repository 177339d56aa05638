#include "audio/VADGate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

using namespace quillet;

namespace {

using Samples = std::vector<float>;

constexpr float kLoud = 0.1f;
constexpr float kQuiet = 0.001f;

Samples constant(std::size_t n, float value) {
    return Samples(n, value);
}

// A block of about n samples whose measured level is exactly `level`: silence with one spike,
// its height searched float by float from the estimate level x sqrt(n); when no height hits
// the level exactly, the next length is tried.
Samples atLevel(std::size_t n, float level) {
    for (std::size_t length = n; length < n + 64; ++length) {
        Samples block(length, 0.0f);
        float x = level * std::sqrt(float(length));
        for (int step = 0; step < 64; ++step) {
            block[0] = x;
            const float measured = VADGate::rms(block);
            if (measured == level)
                return block;
            x = std::nextafter(x, measured < level ? 1.0f : 0.0f);
        }
    }
    ADD_FAILURE() << "no block of about " << n << " samples measures exactly " << level;
    return {};
}

// Feeds blocks in order; returns the utterances emitted, with the index of the block that
// closed each.
struct Emitted {
    std::size_t afterBlock;
    Samples audio;
};
std::vector<Emitted> feed(VADGate& gate, const std::vector<Samples>& blocks) {
    std::vector<Emitted> out;
    for (std::size_t i = 0; i < blocks.size(); ++i)
        if (auto utterance = gate.process(blocks[i]))
            out.push_back({i, std::move(*utterance)});
    return out;
}

std::vector<Samples> repeat(const Samples& block, int times) {
    return std::vector<Samples>(std::size_t(times), block);
}

std::vector<Samples> concat(std::initializer_list<std::vector<Samples>> parts) {
    std::vector<Samples> out;
    for (const auto& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

} // namespace

TEST(VADGate, DefaultsGiveTheDocumentedSampleCounts) {
    VADGate gate;
    EXPECT_EQ(VADGate::sampleCount(gate.trailingSilence()), 5600);
    EXPECT_EQ(VADGate::sampleCount(gate.maxSegment()), 80000);
    EXPECT_EQ(VADGate::sampleCount(gate.preRoll()), 4000);
    EXPECT_EQ(VADGate::sampleCount(gate.minSpeech()), 4800);
    EXPECT_EQ(VADGate::sampleCount(0.00006), 0); // 0.96 samples truncates
    EXPECT_EQ(VADGate::sampleCount(-1.0), 0);
    EXPECT_EQ(VADGate::sampleCount(std::nan("")), 0);
    EXPECT_GT(VADGate::sampleCount(1e300), 0);
}

TEST(VADGate, LevelIsTheSinglePrecisionRmsSummedInOrder) {
    Samples block(1601);
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = float(std::sin(double(i) * 0.37) * 0.3);
    float sum = 0.0f;
    for (float x : block)
        sum += x * x;
    EXPECT_EQ(VADGate::rms(block), std::sqrt(sum / 1601.0f));
    EXPECT_EQ(VADGate::rms({}), 0.0f);

    VADGate gate;
    std::vector<float> levels;
    gate.setOnLevel([&](float level) { levels.push_back(level); });
    EXPECT_FALSE(gate.process({}));
    gate.process(block);
    ASSERT_EQ(levels.size(), 1u);
    EXPECT_EQ(levels[0], VADGate::rms(block));
}

TEST(VADGate, EmptyBlockChangesNothingEvenWhileSpeaking) {
    VADGate gate;
    gate.process(constant(1600, kLoud));
    ASSERT_TRUE(gate.isSpeaking());
    EXPECT_FALSE(gate.process({}));
    EXPECT_TRUE(gate.isSpeaking());
    EXPECT_EQ(gate.bufferedSamples(), 1600u);
}

TEST(VADGate, ThresholdsAreStrict) {
    VADGate gate;
    const float exitLevel = gate.speechThreshold() * gate.exitFactor();

    // Exactly at the speech threshold: no speech.
    gate.process(atLevel(1600, gate.speechThreshold()));
    EXPECT_FALSE(gate.isSpeaking());
    // Just above it: speech.
    gate.process(atLevel(1600, std::nextafter(gate.speechThreshold(), 1.0f)));
    EXPECT_TRUE(gate.isSpeaking());

    // While speaking, exactly the exit level is silence: 4 such blocks reach 5,600.
    const Samples atExit = atLevel(1600, exitLevel);
    gate.process(constant(3200, kLoud)); // 4,800 speech samples: enough to be emitted
    EXPECT_FALSE(gate.process(atExit));
    EXPECT_FALSE(gate.process(atExit));
    EXPECT_FALSE(gate.process(atExit));
    const auto utterance = gate.process(atExit);
    ASSERT_TRUE(utterance);
    // The block at the threshold became the pre-roll.
    EXPECT_EQ(utterance->size(), 1600u + 1600 + 3200 + 4 * atExit.size());

    // Just above the exit level: still speech, the utterance stays open.
    gate.process(constant(1600, kLoud));
    for (int i = 0; i < 10; ++i)
        EXPECT_FALSE(gate.process(atLevel(1600, std::nextafter(exitLevel, 1.0f))));
    EXPECT_TRUE(gate.isSpeaking());
}

TEST(VADGate, LevelBetweenExitAndSpeechNeverOpensButKeepsAnUtteranceGoing) {
    VADGate gate;
    const Samples middling = constant(1600, 0.01f);
    EXPECT_TRUE(feed(gate, repeat(middling, 100)).empty());
    EXPECT_FALSE(gate.isSpeaking());
    EXPECT_EQ(gate.preRollSamples(), 4000u);

    // Opened by a loud block, it then runs to the maximum length on middling input alone.
    const auto emitted = feed(gate, concat({{constant(1600, kLoud)}, repeat(middling, 60)}));
    ASSERT_EQ(emitted.size(), 1u);
    EXPECT_EQ(emitted[0].afterBlock, 47u); // 4,000 + 48 x 1,600 = 80,800 >= 80,000
    EXPECT_EQ(emitted[0].audio.size(), 80800u);
}

TEST(VADGate, MinimumSpeechDecidesBetweenEmittingAndDropping) {
    struct Case {
        std::size_t speech;
        bool emitted;
    };
    for (const Case c : {Case{4799, false}, Case{4800, true}}) {
        VADGate gate;
        const auto out = feed(gate, {constant(c.speech, kLoud), constant(5600, 0.0f)});
        ASSERT_EQ(out.size(), c.emitted ? 1u : 0u) << c.speech;
        if (c.emitted) {
            EXPECT_EQ(out[0].audio.size(), c.speech + 5600);
        }
        EXPECT_FALSE(gate.isSpeaking());
        EXPECT_EQ(gate.bufferedSamples(), 0u);
    }
}

TEST(VADGate, FourthQuietBlockClosesAndTheSilenceStaysInTheUtterance) {
    VADGate gate;
    const auto out =
        feed(gate, concat({repeat(constant(1600, kLoud), 3), repeat(constant(1600, kQuiet), 6)}));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].afterBlock, 6u); // the fourth quiet block
    const Samples& audio = out[0].audio;
    ASSERT_EQ(audio.size(), 3u * 1600 + 4 * 1600);
    EXPECT_TRUE(std::all_of(audio.end() - 6400, audio.end(), [](float x) { return x == kQuiet; }));
    EXPECT_TRUE(std::all_of(audio.begin(), audio.end() - 6400, [](float x) { return x == kLoud; }));
}

TEST(VADGate, SilenceCountsFromTheLastSpeechBlock) {
    VADGate gate;
    // Quiet runs shorter than the trailing silence are reset by each loud block.
    const Samples loud = constant(1600, kLoud), quiet = constant(1600, kQuiet);
    const auto out =
        feed(gate, {loud, loud, loud, quiet, quiet, quiet, loud, quiet, quiet, quiet, quiet});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].afterBlock, 10u);
    EXPECT_EQ(out[0].audio.size(), 11u * 1600);
}

TEST(VADGate, UninterruptedSpeechIsCutAtTheMaximumWithoutPreRollAfterTheFirst) {
    VADGate gate;
    const auto out =
        feed(gate, concat({{constant(4000, kQuiet)}, repeat(constant(1600, kLoud), 160)}));
    ASSERT_EQ(out.size(), 3u);
    // 4,000 of pre-roll + 48 blocks = 80,800; afterwards 50 blocks = 80,000 exactly.
    EXPECT_EQ(out[0].audio.size(), 80800u);
    EXPECT_EQ(out[0].audio.front(), kQuiet);
    for (std::size_t i = 1; i < out.size(); ++i) {
        EXPECT_EQ(out[i].audio.size(), 80000u);
        EXPECT_EQ(out[i].audio.front(), kLoud) << "no pre-roll after a cut at the maximum";
    }
}

TEST(VADGate, PreRollKeepsTheLatestQuietSamplesCutMidBlock) {
    VADGate gate;
    // Three quiet blocks of 1,500 with distinct values: 4,500 samples, of which the last
    // 4,000 (from index 500 on) must head the utterance.
    Samples quiet(4500);
    for (std::size_t i = 0; i < quiet.size(); ++i)
        quiet[i] = float(i) * 1e-7f;
    for (std::size_t b = 0; b < 3; ++b)
        gate.process(std::span(quiet).subspan(b * 1500, 1500));
    EXPECT_EQ(gate.preRollSamples(), 4000u);
    gate.process(constant(4800, kLoud));
    const auto out = gate.process(constant(5600, 0.0f));
    ASSERT_TRUE(out);
    ASSERT_EQ(out->size(), 4000u + 4800 + 5600);
    EXPECT_TRUE(std::equal(out->begin(), out->begin() + 4000, quiet.begin() + 500));
}

TEST(VADGate, ResetDropsTheOpenUtteranceAndThePreRoll) {
    VADGate gate;
    gate.setTrailingSilence(1.0);
    std::vector<float> levels;
    gate.setOnLevel([&](float level) { levels.push_back(level); });
    feed(gate, {constant(3000, kQuiet), constant(16000, kLoud)});
    gate.reset();
    EXPECT_FALSE(gate.isSpeaking());
    EXPECT_EQ(gate.bufferedSamples(), 0u);
    EXPECT_EQ(gate.preRollSamples(), 0u);
    EXPECT_EQ(gate.trailingSilence(), 1.0); // tuning and observer survive
    EXPECT_FALSE(gate.process(constant(16000, 0.0f))) << "the dropped speech is not emitted";

    gate.reset();
    const auto out = feed(gate, {constant(4800, kLoud), constant(16000, 0.0f)});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].audio.size(), 4800u + 16000) << "no pre-roll after a reset";
    EXPECT_EQ(levels.size(), 5u);
}

TEST(VADGate, ChangedTrailingSilenceAppliesToSilenceAlreadyCounted) {
    VADGate gate;
    const Samples quiet = constant(1600, kQuiet);
    feed(gate, {constant(4800, kLoud), quiet, quiet});
    EXPECT_TRUE(gate.isSpeaking());
    gate.setTrailingSilence(0.2); // 3,200 samples: already exceeded with the next block
    const auto out = gate.process(quiet);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->size(), 4800u + 3 * 1600);
}

TEST(VADGate, BlockThatOpensSpeechCountsAsSpeechWhateverTheExitFactor) {
    VADGate gate;
    gate.setExitFactor(2.0f); // exit level 0.024, above the opening block's 0.015
    gate.process(constant(4800, 0.015f));
    const auto out = gate.process(constant(5600, 0.0f));
    ASSERT_TRUE(out) << "the opening block's 4,800 samples are speech";
    EXPECT_EQ(out->size(), 4800u + 5600);
}

TEST(VADGate, ClosingSilenceIsTheWaitAfterTheLastSpeechOfTheUtteranceJustClosed) {
    VADGate gate;
    const Samples loud = constant(1600, kLoud), quiet = constant(1600, kQuiet);
    ASSERT_EQ(feed(gate, concat({repeat(loud, 3), repeat(quiet, 6)})).size(), 1u);
    EXPECT_EQ(gate.closingSilenceSamples(), 4 * 1600); // the fourth quiet block closed it
    // Cut at the maximum length: no wait at all, whatever the previous utterance ended with.
    ASSERT_EQ(feed(gate, repeat(loud, 50)).size(), 1u);
    EXPECT_EQ(gate.closingSilenceSamples(), 0);
}
