// `quillet devices`, `quillet apps` and `quillet capture` run as people run them, against a
// private sound server.
#include "audio/PrivatePulseServer.h"

#include <sndfile.h>

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace quillet;

namespace {

// exitCode starts at -1 until a run fills it; out and err hold the child's stdout and stderr
// decoded as UTF-8.
struct ProcessResult {
    int exitCode = -1;
    QString out, err;
};

// Starts the built binary and waits up to 60 seconds. A timeout is only a non-fatal failure, so
// the caller still gets whatever the process wrote.
ProcessResult runQuillet(const QStringList& args) {
    QProcess process;
    process.start(QStringLiteral(QUILLET_EXECUTABLE), args);
    EXPECT_TRUE(process.waitForFinished(60000));
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

struct Wav {
    SF_INFO info{};
    std::vector<float> samples;
};

// When the file cannot be opened this returns an empty Wav with a zeroed SF_INFO, so the format
// checks fail instead of crashing. The samples are interleaved: frames × channels floats.
Wav readWav(const QString& path) {
    Wav wav;
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &wav.info);
    if (!file)
        return wav;
    wav.samples.resize(std::size_t(wav.info.frames * wav.info.channels));
    sf_read_float(file, wav.samples.data(), sf_count_t(wav.samples.size()));
    sf_close(file);
    return wav;
}

float rms(const std::vector<float>& samples) {
    double sum = 0.0;
    for (float sample : samples)
        sum += double(sample) * sample;
    // An empty buffer gives 0 instead of dividing by zero.
    return samples.empty() ? 0.0f : float(std::sqrt(sum / double(samples.size())));
}

// Each test gets its own fresh private server; SetUp stops the test with the server's error text
// if the server did not start.
class AudioCommands : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.ok()) << server.error().toStdString(); }
    test::PrivatePulseServer server;
};

} // namespace

TEST_F(AudioCommands, DevicesListsInputsFirstAndMarksTheDefaults) {
    const ProcessResult run = runQuillet({"devices"});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    // Each line is tab-separated: direction, uid, name, builtin or external, and a trailing
    // "default" on the system defaults; inputs come before outputs.
    EXPECT_EQ(run.out, QStringLiteral("input\tmic\tBuilt-in Microphone\tbuiltin\tdefault\n"
                                      "input\tusbmic\tUSB Microphone\texternal\n"
                                      "output\tspeakers\tBuilt-in Speakers\tbuiltin\tdefault\n"
                                      "output\theadphones\tUSB Headphones\texternal\n"
                                      "output\tmicfeed\tMicrophone Feed\texternal\n"
                                      "output\tusbfeed\tUSB Microphone Feed\texternal\n"));
}

TEST_F(AudioCommands, AppsListsTheCallApplicationsPlaying) {
    // With nothing playing, `apps` prints nothing. The stream is then kept in a named variable so
    // it lasts for the rest of the test, and the listing is taken only after the server reports
    // it.
    EXPECT_EQ(runQuillet({"apps"}).out, QString());
    const auto call = server.play(server.silence(60), {"ZOOM VoiceEngine", "zoom"});
    ASSERT_TRUE(server.waitForPlaybackStreams(1));
    EXPECT_EQ(runQuillet({"apps"}).out, QStringLiteral("zoom\tZoom\n"));
}

TEST_F(AudioCommands, CaptureWritesWhatTheChannelHearsAs16kMonoFloat) {
    const auto call = server.play(server.tone(440, 60, 0.5), {"ZOOM VoiceEngine", "zoom"});
    // Two tones play at once, each at amplitude 0.5: the call on the default output, and another
    // app on usbfeed. Each capture channel must hear a single tone at that level.
    const auto feed =
        server.play(server.tone(300, 60, 0.5), {"Signal", "signal"}, QStringLiteral("usbfeed"));
    ASSERT_TRUE(server.waitForPlaybackStreams(2));
    const QString out = server.file(QStringLiteral("capture.wav"));
    for (const QStringList& channel :
         {QStringList{"--app", "zoom"}, QStringList{"--mic", "usbmic"}}) {
        // Removing the file first keeps a failed capture from passing by reading the previous
        // channel's output.
        QFile::remove(out);
        const ProcessResult run = runQuillet(QStringList{"capture"} + channel +
                                             QStringList{"--seconds", "4", "--out", out});
        const std::string label = channel.join(' ').toStdString();
        ASSERT_EQ(run.exitCode, 0) << label << run.err.toStdString();
        const Wav wav = readWav(out);
        EXPECT_EQ(wav.info.samplerate, 16000);
        EXPECT_EQ(wav.info.channels, 1);
        EXPECT_EQ(wav.info.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
        // A null sink that has just started playing renders its first two seconds at once,
        // before anyone listens; what comes after is heard in full.
        EXPECT_GE(wav.samples.size(), 16000u * 3 / 2) << label;
        // Four seconds at 16 kHz is 64000 samples; the test allows from 24000 (1.5 s) up to 72000
        // (4.5 s).
        EXPECT_LE(wav.samples.size(), 16000u * 9 / 2) << label;
        // A sine of amplitude 0.5 has an RMS of 0.5/√2 ≈ 0.354, hence 0.35 ± 0.05.
        EXPECT_NEAR(rms(wav.samples), 0.35f, 0.05f) << label;
    }
}

TEST_F(AudioCommands, CaptureRefusesBadRequestsAndReportsFailures) {
    const QString out = server.file(QStringLiteral("never.wav"));
    // Usage errors must exit with 2, and requests that are valid but cannot be served must exit
    // with 1; each case also names a piece of text that stderr must contain.
    const struct {
        QStringList args;
        int exitCode;
        const char* message;
    } cases[] = {
        {{"capture", "--seconds", "1", "--out", out}, 2, "exactly one of"},
        {{"capture", "--mic", "--app", "us.zoom.xos", "--seconds", "1", "--out", out},
         2,
         "exactly one of"},
        {{"capture", "--mic", "--seconds", "-1", "--out", out}, 2, "--seconds"},
        {{"capture", "--mic", "--seconds", "1"}, 2, "--out"},
        {{"capture", "--app", "com.example.nope", "--seconds", "1", "--out", out},
         2,
         "unknown call application"},
        {{"capture", "--app", "zoom", "--seconds", "1", "--out", out}, 1, "Zoom isn't running."},
        // The identity the settings store still names it.
        {{"capture", "--app", "us.zoom.xos", "--seconds", "1", "--out", out},
         1,
         "Zoom isn't running."},
    };
    for (const auto& c : cases) {
        const ProcessResult run = runQuillet(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.args.join(' ').toStdString();
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.message))) << run.err.toStdString();
    }
    // None of the refused or failed runs may leave the output file behind.
    EXPECT_FALSE(QFile::exists(out));
    // An unknown name lists the Linux applications by the names `quillet apps` shows.
    const QString known =
        runQuillet({"capture", "--app", "nosuch", "--seconds", "1", "--out", out}).err;
    for (const char* name :
         {"  zoom\tZoom", "  teams-for-linux\t", "  firefox\t", "  chromium\t", "  google-chrome\t",
          "  slack\t", "  discord\t", "  skypeforlinux\t", "  signal-desktop\t", "  webex\t"})
        EXPECT_TRUE(known.contains(QString::fromUtf8(name))) << name;
    for (const char* macOnly :
         {"us.zoom.xos", "slackmacgap", "edgemac", "FaceTime", "Safari", "Arc"})
        EXPECT_FALSE(known.contains(QString::fromUtf8(macOnly))) << macOnly;

    // With the server gone, a microphone capture must fail with exit 1 and explain why on stderr.
    server.kill();
    const ProcessResult noServer = runQuillet({"capture", "--mic", "--seconds", "1", "--out", out});
    EXPECT_EQ(noServer.exitCode, 1);
    EXPECT_FALSE(noServer.err.isEmpty());
}

TEST_F(AudioCommands, ListingsSayWhenTheSoundServerIsDown) {
    server.kill();
    // Both listings must exit with 1, write nothing to stdout, and say on stderr that the server
    // could not be reached.
    for (const char* command : {"devices", "apps"}) {
        const ProcessResult run = runQuillet({QString::fromLatin1(command)});
        EXPECT_EQ(run.exitCode, 1) << command;
        EXPECT_EQ(run.out, QString()) << command;
        EXPECT_TRUE(run.err.contains(u"the sound server could not be reached"))
            << command << ": " << run.err.toStdString();
    }
}
