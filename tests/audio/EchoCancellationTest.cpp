#include "SyntheticSpeech.h"

#include "audio/EchoDelayEstimator.h"
#include "audio/EchoPath.h"
#include "audio/webrtc/WebRtcEchoCanceller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace quillet;
using namespace quillet::test;

namespace {

using Samples = std::vector<float>;

Samples mixed(const Samples& a, const Samples& b) {
    Samples out(std::max(a.size(), b.size()), 0.0f);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = (i < a.size() ? a[i] : 0.0f) + (i < b.size() ? b[i] : 0.0f);
    return out;
}

// Feeds both streams to the estimator in blocks of `block` samples, the reference first.
std::optional<double> estimate(EchoDelayEstimator& estimator, const Samples& far,
                               const Samples& mic, std::size_t from, std::size_t to,
                               std::size_t block = 320) {
    for (std::size_t at = from; at < to; at += block) {
        const std::size_t n = std::min(block, to - at);
        estimator.addReference(std::span(far).subspan(at, n));
        estimator.addMicrophone(std::span(mic).subspan(at, n));
    }
    return estimator.delaySeconds();
}

} // namespace

// The delay from a sound to its echo, whatever the room's delay and loudness, also while the
// user talks over the far end part of the time.
TEST(EchoDelayEstimatorTest, FindsTheDelayOfARoomEcho) {
    struct Case {
        double delay;
        double gainDb;
        bool userTalks;
    };
    const Case cases[] = {{0.0, -15, false}, {0.06, -18, false}, {0.1, -24, false},
                          {0.2, -15, true},  {0.5, -18, false},  {0.5, -24, true},
                          {0.9, -18, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.delay << " s, " << c.gainDb << " dB"
                                        << (c.userTalks ? ", user talking" : ""));
        const Samples far = syllables(12, 1);
        Samples mic = roomEcho(far, c.delay, c.gainDb);
        if (c.userTalks) {
            Samples user = syllables(12, 2, 0.05f);
            std::fill(user.begin(), user.begin() + 16000 * 6, 0.0f); // the second half only
            mic = mixed(mic, user);
        }
        EchoDelayEstimator estimator;
        const std::optional<double> found = estimate(estimator, far, mic, 0, far.size());
        ASSERT_TRUE(found);
        EXPECT_NEAR(*found, c.delay, 0.01);
    }
}

// Nothing to hear from a quiet far end, or from a microphone that only hears the user: no
// delay is made up.
TEST(EchoDelayEstimatorTest, FindsNoDelayWithoutAnEcho) {
    const Samples silence(16000 * 10, 0.0f);
    const Samples far = syllables(10, 3);
    const Samples user = syllables(10, 4, 0.05f);
    EchoDelayEstimator quietFarEnd;
    EXPECT_FALSE(estimate(quietFarEnd, silence, user, 0, silence.size()));
    EchoDelayEstimator onlyTheUser;
    EXPECT_FALSE(estimate(onlyTheUser, far, user, 0, far.size()));
}

// A call whose audio path changes mid-session (another output device, say): the new delay is
// followed within a few seconds.
TEST(EchoDelayEstimatorTest, FollowsADelayThatChanges) {
    const Samples far = syllables(24, 5);
    const Samples before = roomEcho(far, 0.06, -18);
    const Samples after = roomEcho(far, 0.3, -18);
    Samples mic(before.begin(), before.begin() + 16000 * 12);
    mic.insert(mic.end(), after.begin() + 16000 * 12, after.end());
    EchoDelayEstimator estimator;
    ASSERT_TRUE(estimate(estimator, far, mic, 0, 16000 * 12));
    EXPECT_NEAR(*estimator.delaySeconds(), 0.06, 0.01);
    ASSERT_TRUE(estimate(estimator, far, mic, 16000 * 12, far.size()));
    EXPECT_NEAR(*estimator.delaySeconds(), 0.3, 0.01);
}

namespace {

// Keeps the reference frame it was given last and notes it against each microphone frame; the
// frames themselves pass unchanged.
class RecordingCanceller final : public EchoCanceller {
public:
    struct Pair {
        float microphone;
        float reference;
    };
    explicit RecordingCanceller(std::vector<Pair>& pairs)
        : m_pairs(pairs) {}
    void analyzeReference(ConstFrame frame) override { m_last = frame[0]; }
    void processMicrophone(Frame frame, int) override { m_pairs.push_back({frame[0], m_last}); }

private:
    std::vector<Pair>& m_pairs;
    float m_last = 0;
};

// Samples that say where they are: n-th sample n + 1 (never 0, which is silence here).
Samples numbered(std::size_t from, std::size_t count) {
    Samples out(count);
    for (std::size_t i = 0; i < count; ++i)
        out[i] = float(from + i + 1);
    return out;
}

struct EchoPathRig {
    std::vector<RecordingCanceller::Pair> pairs;
    std::chrono::steady_clock::time_point now{std::chrono::seconds(100)};
    EchoPath path{[this] { return std::make_unique<RecordingCanceller>(pairs); },
                  [this] { return now; }};
    void advance(double seconds) {
        now += std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(seconds));
    }
};

} // namespace

// The microphone runs ahead of a reference that comes late: its frames wait for theirs, and
// each goes to the canceller right after the reference frame that lines up with it.
TEST(EchoPathTest, AMicrophoneFrameWaitsForItsReference) {
    EchoPathRig rig;
    rig.path.attachReference();
    rig.advance(0.1);
    EXPECT_TRUE(rig.path.pushMicrophone(numbered(0, 1600)).empty()); // no reference yet
    rig.advance(0.01);
    EXPECT_TRUE(rig.path.pushMicrophone(numbered(1600, 160)).empty());
    // The reference's first 0.1 s arrives; its anchor is 10 ms after the microphone's.
    rig.path.pushReference(numbered(0, 1600));
    const Samples out = rig.path.pushMicrophone(numbered(1760, 160));
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out, numbered(0, out.size())); // in order, nothing lost or doubled
    EXPECT_LT(out.size(), 1920u);            // frames whose reference is still to come wait
    const float lead = EchoPath::kLeadMs * 16.0f;
    for (const RecordingCanceller::Pair& pair : rig.pairs) {
        EXPECT_NE(pair.reference, 0.0f) << "microphone sample " << pair.microphone;
        EXPECT_EQ(pair.reference, pair.microphone - 160 + lead);
    }

    // More reference: every held frame goes, in order.
    rig.advance(0.1);
    rig.path.pushReference(numbered(1600, 1600));
    const Samples rest = rig.path.pushMicrophone(numbered(1920, 160));
    EXPECT_EQ(rest, numbered(out.size(), rest.size()));
    EXPECT_GE(out.size() + rest.size(), 1920u);
}

// A reference that stalls never holds the user's words back for long, and without a
// reference the microphone passes through as it came.
TEST(EchoPathTest, TheMicrophoneGoesOnWithoutItsReference) {
    EchoPathRig rig;
    rig.path.attachReference();
    std::size_t out = 0;
    for (std::size_t block = 0; block < 20; ++block) { // a second, no reference at all
        rig.advance(0.05);
        out += rig.path.pushMicrophone(numbered(800 * block, 800)).size();
    }
    EXPECT_GE(out, std::size_t(16000 * (1.0 - EchoPath::kLongestHoldSeconds)) - 800);

    rig.path.detachReference();
    const Samples passing = numbered(16000, 333);
    Samples through = rig.path.pushMicrophone(passing); // held frames first, then this block
    ASSERT_GE(through.size(), passing.size());
    EXPECT_TRUE(std::equal(passing.begin(), passing.end(), through.end() - 333));
    EXPECT_EQ(rig.path.pushMicrophone(passing), passing);
}

namespace {

// A session of `seconds` on two clocked streams in 20 ms blocks, the reference first: the far
// end in the room (`echo` of `far`) beside the user's own voice, through the path; what came
// out of the microphone.
Samples runRoom(EchoPath& path, std::chrono::steady_clock::time_point& now, const Samples& far,
                const Samples& mic) {
    Samples out;
    path.attachReference();
    for (std::size_t at = 0; at + 320 <= far.size(); at += 320) {
        now += std::chrono::milliseconds(20);
        path.pushReference(std::span(far).subspan(at, 320));
        const Samples cleaned = path.pushMicrophone(std::span(mic).subspan(at, 320));
        out.insert(out.end(), cleaned.begin(), cleaned.end());
    }
    return out;
}

} // namespace

// The whole road with the real canceller: the echo of a room loses most of its loudness,
// whatever its delay, while the user's own voice, also over the far end's, stays.
TEST(EchoPathTest, TheCancellerTakesOutTheRoomAndKeepsTheUser) {
    struct Case {
        double delay;
        double gainDb;
    };
    const Case cases[] = {{0.06, -15}, {0.1, -24}, {0.2, -18}, {0.5, -18}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.delay << " s, " << c.gainDb << " dB");
        const Samples far = syllables(20, 11);
        const Samples echo = roomEcho(far, c.delay, c.gainDb);
        Samples user = syllables(20, 12, 0.08f);
        std::fill(user.begin(), user.begin() + 16000 * 14, 0.0f); // the last six seconds
        const Samples mic = mixed(echo, user);
        std::chrono::steady_clock::time_point now{std::chrono::seconds(100)};
        EchoPath path(WebRtcEchoCanceller::factory(), [&now] { return now; });
        const Samples out = runRoom(path, now, far, mic);
        ASSERT_GE(out.size(), 16000u * 19);
        ASSERT_TRUE(path.delaySeconds());
        EXPECT_NEAR(*path.delaySeconds(), c.delay, 0.012);
        // Seconds 8 to 14: the far end alone, the canceller settled.
        const double reduction =
            energyDb(mic, 16000 * 8, 16000 * 14) - energyDb(out, 16000 * 8, 16000 * 14);
        EXPECT_GT(reduction, 15.0);
        // The last six seconds: the user over the far end keeps most of their loudness.
        const double userDb = energyDb(user, 16000 * 14, 16000 * 20);
        EXPECT_NEAR(energyDb(out, 16000 * 14, 16000 * 20), userDb, 3.0);
    }
}
