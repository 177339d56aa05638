/*
 * Checks StreamMixer through push(id, samples, time in ms) and take(now), where take returns the
 * mixed samples that are ready. Output only runs as far as every live stream has delivered, unless
 * a stream has gone silent, been removed, or the lag limit has been reached.
 */
#include "audio/StreamMixer.h"

#include <gtest/gtest.h>

using namespace quillet;

namespace {
std::vector<float> filled(std::size_t count, float value) {
    return std::vector<float>(count, value);
}
} // namespace

TEST(StreamMixer, OneStreamPassesStraightThrough) {
    StreamMixer mixer;
    mixer.push(7, {0.1f, 0.2f, 0.3f}, 0);
    EXPECT_EQ(mixer.take(0), (std::vector<float>{0.1f, 0.2f, 0.3f}));
    EXPECT_TRUE(mixer.take(10).empty());
}

TEST(StreamMixer, LiveStreamsAreSummedAsFarAsAllHaveDelivered) {
    StreamMixer mixer;
    mixer.push(1, filled(100, 0.25f), 0);
    mixer.push(2, filled(60, 0.5f), 0);
    // Stream 2 has delivered only 60 samples, so 60 mixed samples come out (0.25 + 0.5). Stream
    // 1's other 40 are held back.
    EXPECT_EQ(mixer.take(0), filled(60, 0.75f));
    mixer.push(2, filled(40, 0.5f), 10);
    // The 40 held-back samples of stream 1 now pair with stream 2's new 40.
    EXPECT_EQ(mixer.take(10), filled(40, 0.75f));
}

TEST(StreamMixer, AStreamThatFellSilentStopsHoldingTheOthersBack) {
    StreamMixer mixer(300);
    mixer.push(1, filled(10, 0.1f), 0);
    mixer.push(2, filled(100, 0.2f), 0);
    EXPECT_EQ(mixer.take(0).size(), 10u);
    // The result is stream 2's 90 leftover samples from the first push plus its new 100, which
    // makes 190 with no share from stream 1.
    mixer.push(2, filled(100, 0.2f), 400);
    // Stream 1 last delivered 400 ms ago: stream 2 goes out alone.
    EXPECT_EQ(mixer.take(400), filled(190, 0.2f));
}

TEST(StreamMixer, NoStreamHoldsBackMoreThanTheLagLimit) {
    StreamMixer mixer(300, 1000);
    mixer.push(1, filled(1, 0.0f), 0);
    mixer.push(2, filled(5000, 0.1f), 0);
    // With a lag limit of 1,000, at most 1,000 of stream 2's 5,000 samples are held back, so 4,000
    // come out.
    EXPECT_EQ(mixer.take(0).size(), 4000u);
}

TEST(StreamMixer, ARemovedStreamDrainsThenIsForgotten) {
    StreamMixer mixer;
    mixer.push(1, filled(50, 0.1f), 0);
    mixer.push(2, filled(20, 0.1f), 0);
    EXPECT_EQ(mixer.take(0).size(), 20u);
    mixer.remove(2);
    mixer.push(1, filled(10, 0.1f), 5);
    // Once stream 2 is removed it stops holding stream 1 back. Stream 1's 30 leftover samples plus
    // its new 10 come out.
    EXPECT_EQ(mixer.take(5).size(), 40u);
    EXPECT_EQ(mixer.streamCount(), 1u);
    mixer.remove(1);
    EXPECT_EQ(mixer.streamCount(), 0u);
}

TEST(StreamMixer, SumsAreClippedToFullScale) {
    StreamMixer mixer;
    mixer.push(1, {0.9f, -0.9f}, 0);
    mixer.push(2, {0.9f, -0.9f}, 0);
    // 0.9 + 0.9 = 1.8 is clamped to 1.0, and the negative sum is clamped to −1.0.
    EXPECT_EQ(mixer.take(0), (std::vector<float>{1.0f, -1.0f}));
}
