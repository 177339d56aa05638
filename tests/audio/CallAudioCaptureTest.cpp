/*
 * Runs PulseAppCapture against a private PulseAudio server on which fake applications play through
 * paplay under set client identities. The fixture first starts a loud bystander tone and waits for
 * its stream, so every stream count in the tests includes it, and the capture must take the
 * target's streams only. Samples and stop reports reach a SampleCollector through handlers that
 * are wired before any start. TearDown stops the capture so that no test leaves a recording stream
 * on the server.
 */
#include "audio/PrivatePulseServer.h"
#include "audio/SampleCollector.h"
#include "audio/pulse/PulseAppCapture.h"
#include "audio/pulse/PulseAudioSystem.h"

#include <gtest/gtest.h>

using namespace quillet;
using namespace std::chrono_literals;

namespace {

// How the fake applications present themselves to the server.
const test::PrivatePulseServer::Identity kZoom{"ZOOM VoiceEngine", "zoom"};
// Plays a 0.8 amplitude tone throughout, so any capture that also took this stream would show up
// in the collected levels.
const test::PrivatePulseServer::Identity kBystander{"Music Player", "music-player"};

// Dereferenced unchecked: the tests require the catalogue to hold this identity.
CallApp zoom() {
    return *CallApp::withBundleID(QStringLiteral("us.zoom.xos"));
}

class CallAudioOnServer : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.ok()) << server.error().toStdString();
        // The handlers must be in place before start, or the first blocks and any early stop would
        // go unseen.
        capture.onSamples = collected.samplesHandler();
        capture.onStopped = collected.stoppedHandler();
        // The bystander plays a loud tone on the same output all along.
        bystander = server.play(server.tone(1000, 60, 0.8), kBystander);
        // One stream: the bystander alone.
        ASSERT_TRUE(server.waitForPlaybackStreams(1));
    }
    void TearDown() override { capture.stop(); }

    test::PrivatePulseServer server;
    test::SampleCollector<std::optional<CaptureError>> collected;
    pulse::PulseAppCapture capture;
    // Destroying or resetting a Player kills its paplay process, which ends that playback stream.
    test::PrivatePulseServer::Player bystander;
};

} // namespace

TEST_F(CallAudioOnServer, HearsTheApplicationNotTheBystanderIncludingStreamsOpenedLater) {
    // The target plays silence, so any loudness collected can only come from the bystander.
    const auto idle = server.play(server.silence(60), kZoom);
    ASSERT_TRUE(server.waitForPlaybackStreams(2));
    // start returns an optional error; an empty result means it started.
    ASSERT_FALSE(capture.start(zoom()));
    // Counts only the target's streams: the server has two playback streams, but one is the
    // bystander's.
    EXPECT_EQ(capture.streamCount(), 1);

    // Only the application's silence is heard, although the bystander is loud.
    ASSERT_TRUE(collected.waitForSamples(16000));
    // Level is measured from sample 0, and must stay under 0.001 while the bystander plays at 0.8.
    EXPECT_LT(collected.loudest(0), 0.001f);

    // The call starts after listening began: a new stream of the application is heard.
    const std::size_t before = collected.size();
    const auto call = server.play(
        server.speech(QStringLiteral("Tell me about a time you disagreed with your manager.")),
        kZoom);
    EXPECT_TRUE(collected.waitForLevel(0.02f, before)) << collected.loudest(before);
    // The stream opened after start has been joined to the capture.
    EXPECT_EQ(capture.streamCount(), 2);
    EXPECT_TRUE(collected.stops().empty());
}

TEST_F(CallAudioOnServer, TheApplicationQuittingStopsTheCapture) {
    auto first = server.play(server.silence(60), kZoom);
    auto second = server.play(server.silence(60), kZoom);
    // Three: the bystander and two streams of the target.
    ASSERT_TRUE(server.waitForPlaybackStreams(3));
    ASSERT_FALSE(capture.start(zoom()));
    EXPECT_EQ(capture.streamCount(), 2);

    first.reset(); // one stream closing is not the end
    ASSERT_TRUE(server.waitForPlaybackStreams(2));
    // No stop may come within a second while one target stream remains.
    EXPECT_FALSE(collected.waitForStop(1s));
    EXPECT_TRUE(capture.running());

    // The last target stream is ended by killing its process; waiting for it to finish lets the
    // server drop the stream.
    second->kill();
    second->waitForFinished(5000);
    ASSERT_TRUE(collected.waitForStop());
    EXPECT_FALSE(capture.running());
    ASSERT_EQ(collected.stops().size(), 1u);
    // The target quitting is a normal end: a stop report with no error value.
    EXPECT_FALSE(collected.stops().front().has_value());
    // The target is still known after the capture has ended.
    EXPECT_EQ(capture.target(), zoom());
}

TEST_F(CallAudioOnServer, AnApplicationThatIsNotRunningIsReportedByName) {
    // With only the bystander playing there is no target stream, and the error names the
    // application.
    const std::optional<CaptureError> error = capture.start(zoom());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description(),
              QStringLiteral("Zoom isn't running. Start the call first, then start listening."));
    EXPECT_FALSE(capture.running());
    EXPECT_EQ(capture.streamCount(), 0);
}

TEST_F(CallAudioOnServer, TheServerDyingMidCaptureStopsItWithAnError) {
    const auto call = server.play(server.silence(60), kZoom);
    ASSERT_TRUE(server.waitForPlaybackStreams(2));
    ASSERT_FALSE(capture.start(zoom()));
    server.kill();
    ASSERT_TRUE(collected.waitForStop());
    EXPECT_FALSE(capture.running());
    ASSERT_EQ(collected.stops().size(), 1u);
    ASSERT_TRUE(collected.stops().front().has_value());
    EXPECT_FALSE(collected.stops().front()->description().isEmpty());
    // Calling stop after the capture has already ended on its own, and then again, must do no
    // harm.
    capture.stop();
    capture.stop();
}

TEST_F(CallAudioOnServer, ManyStreamsAreMixedAndReleased) {
    std::vector<test::PrivatePulseServer::Player> streams;
    for (int i = 0; i < 10; ++i)
        streams.push_back(server.play(server.silence(60), kZoom));
    ASSERT_TRUE(server.waitForPlaybackStreams(11));
    // One line per recording stream in pactl's short listing; pactl gives empty output on failure,
    // which counts as zero.
    const auto recordingStreams = [this] {
        return server
            .pactl(
                {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("source-outputs")})
            .count('\n');
    };
    const qsizetype before = recordingStreams(); // the microphones' own
    ASSERT_FALSE(capture.start(zoom()));
    // One recording stream is opened for each of the ten application streams.
    EXPECT_EQ(recordingStreams(), before + 10);
    EXPECT_EQ(capture.streamCount(), 10);
    ASSERT_TRUE(collected.waitForSamples(8000));
    EXPECT_LT(collected.loudest(0), 0.001f);
    capture.stop();
    // stop releases every stream the capture held.
    EXPECT_EQ(capture.streamCount(), 0);
    // The server holds no recording stream of ours any more.
    EXPECT_EQ(recordingStreams(), before);
}

// The player process is paplay, so detection can only come from the client's application
// properties.
TEST_F(CallAudioOnServer, DetectsTheApplicationByItsAudioClient) {
    pulse::PulseAudioSystem audio;
    EXPECT_FALSE(audio.runningCallApps().contains(zoom()));
    const auto call = server.play(server.silence(60), kZoom);
    ASSERT_TRUE(server.waitForPlaybackStreams(2));
    EXPECT_TRUE(audio.runningCallApps().contains(zoom()));
}
