/*
 * Runs PulseMicCapture against the private server, whose two inputs are remapped monitors of feed
 * sinks. Whatever plays into "micfeed" is what the default "mic" hears, while "usbmic" hears only
 * "usbfeed", which nothing plays into. Tests start with no device, meaning the default, or with a
 * source name, and follow samples and stop reasons through the collector. Failures are checked by
 * MicError kind and by the user-facing description: a missing device, a device removed
 * mid-capture, a dead server, and a server with no inputs.
 */
#include "audio/PrivatePulseServer.h"
#include "audio/SampleCollector.h"
#include "audio/pulse/PulseAudioSystem.h"
#include "audio/pulse/PulseMicCapture.h"

#include <gtest/gtest.h>

using namespace quillet;
using namespace std::chrono_literals;

namespace {

// The identity the tone player shows the server.
const test::PrivatePulseServer::Identity kSignal{"Test Signal", "signal-generator"};

class MicCaptureOnServer : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.ok()) << server.error().toStdString();
        capture.onSamples = collected.samplesHandler();
        // Wired before any start, so a stop that comes early is still recorded.
        capture.onStopped = collected.stoppedHandler();
    }
    // Leaves no recording stream open on the server for the next test.
    void TearDown() override { capture.stop(); }

    test::PrivatePulseServer server;
    test::SampleCollector<MicError> collected;
    pulse::PulseMicCapture capture;
};

} // namespace

TEST_F(MicCaptureOnServer, RecordsTheDefaultInputOrTheChosenOne) {
    // The built-in microphone (the default) hears a tone; the USB one hears nothing.
    const auto player = server.play(server.tone(440, 30, 0.5), kSignal, QStringLiteral("micfeed"));
    ASSERT_TRUE(server.waitForPlaybackStreams(1));

    // No device means the server's default input, which the script sets to "mic".
    ASSERT_FALSE(capture.start(std::nullopt));
    EXPECT_TRUE(capture.running());
    // A 0.5 amplitude tone must reach at least 0.2 in the samples.
    EXPECT_TRUE(collected.waitForLevel(0.2f, 0)) << collected.loudest(0);
    // The capture's own level reading must also show the tone.
    EXPECT_GT(capture.level(), 0.1f);
    capture.stop();
    EXPECT_FALSE(capture.running());

    const std::size_t before = collected.size();
    // usbmic hears only the unused usbfeed, so its samples must stay near silence.
    ASSERT_FALSE(capture.start(QStringLiteral("usbmic")));
    ASSERT_TRUE(collected.waitForSamples(16000, before));
    EXPECT_LT(collected.loudest(before), 0.001f);

    // Choosing a microphone never changes the server's default input.
    pulse::PulseAudioSystem audio;
    // The default is still the one set by the server's script.
    EXPECT_EQ(audio.systemDefaultInputUID(), QStringLiteral("mic"));
}

TEST_F(MicCaptureOnServer, StartAndStopCanBeRepeated) {
    ASSERT_FALSE(capture.start(QStringLiteral("mic")));
    EXPECT_FALSE(capture.start(QStringLiteral("usbmic"))); // already running: nothing happens
    capture.stop();
    capture.stop();
    EXPECT_FALSE(capture.running());
    ASSERT_FALSE(capture.start(std::nullopt));
    const std::size_t before = collected.size();
    EXPECT_TRUE(collected.waitForSamples(8000, before));
    // Stopping on request is expected to report nothing through onStopped.
    EXPECT_TRUE(collected.stops().empty());
    capture.stop();

    // Round after round, as the microphone test goes on and off, says nothing on stdout: the
    // first block of a fresh stream is read in the stream's own format.
    testing::internal::CaptureStdout();
    // A new capture each round, alternating devices, with onStopped left unset; each must deliver
    // 1600 samples before it stops.
    for (int round = 0; round < 6; ++round) {
        pulse::PulseMicCapture fresh;
        fresh.onSamples = collected.samplesHandler();
        const std::size_t from = collected.size();
        ASSERT_FALSE(fresh.start(round % 2 ? QStringLiteral("usbmic") : QStringLiteral("mic")));
        EXPECT_TRUE(collected.waitForSamples(1600, from));
        fresh.stop();
    }
    // Any text printed during these rounds fails the test.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(MicCaptureOnServer, AMissingMicrophoneFailsCleanly) {
    // No source of that name exists on the server.
    const std::optional<MicError> error = capture.start(QStringLiteral("unplugged-mic"));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, MicError::Kind::deviceUnavailable);
    // The server's nonzero error code is kept alongside the kind.
    EXPECT_NE(error->code, 0);
    // The server's own message is expected between this prefix and the suffix below.
    EXPECT_TRUE(error->description().startsWith(
        QStringLiteral("Couldn't bind the selected microphone (PulseAudio ")));
    EXPECT_TRUE(
        error->description().endsWith(QStringLiteral("). Pick another in Settings › Audio.")));
    // A failed start leaves the capture stopped.
    EXPECT_FALSE(capture.running());
    // Nothing is left behind: the next start works.
    EXPECT_FALSE(capture.start(QStringLiteral("mic")));
}

TEST_F(MicCaptureOnServer, AMicrophoneUnpluggedMidCaptureStopsIt) {
    ASSERT_FALSE(capture.start(QStringLiteral("usbmic")));
    // Unloading the remap module by name takes away the remapped inputs, so the bound device
    // vanishes under the running capture.
    server.pactl({QStringLiteral("unload-module"), QStringLiteral("module-remap-source")});
    ASSERT_TRUE(collected.waitForStop());
    EXPECT_FALSE(capture.running());
    ASSERT_EQ(collected.stops().size(), 1u);
    // A device removed mid-capture is reported as disconnected, with a fixed message.
    EXPECT_EQ(collected.stops().front().kind, MicError::Kind::disconnected);
    EXPECT_EQ(collected.stops().front().description(),
              QStringLiteral("The microphone was disconnected."));
}

TEST_F(MicCaptureOnServer, TheServerDyingMidCaptureStopsIt) {
    ASSERT_FALSE(capture.start(std::nullopt));
    // The daemon is killed while the capture is live.
    server.kill();
    ASSERT_TRUE(collected.waitForStop());
    EXPECT_FALSE(capture.running());
    // Exactly one stop report for the server's death.
    EXPECT_EQ(collected.stops().size(), 1u);
    // More than the server's "Connection terminated": what happened, and how to get it back.
    const QString stopped = collected.stops().front().description();
    EXPECT_TRUE(stopped.contains("sound server stopped")) << stopped.toStdString();
    EXPECT_TRUE(stopped.contains("systemctl --user restart pipewire-pulse"))
        << stopped.toStdString();
    // A start against no server fails at once with the server's description and the next step.
    const std::optional<MicError> error = capture.start(std::nullopt);
    ASSERT_TRUE(error);
    // Starting with no server running is a server error, and the message must suggest a restart
    // command.
    EXPECT_EQ(error->kind, MicError::Kind::server);
    EXPECT_TRUE(error->description().contains("pulseaudio --start"))
        << error->description().toStdString();
}

TEST_F(MicCaptureOnServer, AServerWithoutInputsHasNoUsableMicrophone) {
    // After this only null-sink monitors remain; the test expects none of them to count as a
    // microphone.
    server.pactl({QStringLiteral("unload-module"), QStringLiteral("module-remap-source")});
    const std::optional<MicError> error = capture.start(std::nullopt);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description(), QStringLiteral("No usable microphone input."));
}
