// `quillet listen` as people run it: the real executable on a private sound server, with a
// random-weight model on disk so that no download is needed.
#include "audio/PrivatePulseServer.h"
#include "speech/LoopbackHttpServer.h"
#include "speech/RandomWhisperModel.h"
#include "support/TempHome.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

using namespace quillet;

namespace {

// Each test gets a temporary home, a private sound server and a random-weight tiny model written
// into that home. One process and its gathered output serve the whole test.
struct ListenCommand : testing::Test {
    void SetUp() override {
        ASSERT_TRUE(server.ok()) << server.error().toStdString();
        ASSERT_TRUE(test::RandomWhisperModel::write(model, test::RandomWhisperModel::tiny()));
    }

    // Starts `quillet listen ARGS`; its output is gathered as it comes.
    void start(const QStringList& args, const QString& modelName = {}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // With no name given, the program loads the random-weight file by its path. A catalog name
        // such as tiny.en makes it look up that model and fetch it.
        env.insert(QStringLiteral("QUILLET_MODEL"), modelName.isEmpty() ? model : modelName);
        process.setProcessEnvironment(env);
        // Output is appended as it arrives, so waitForOutput sees lines while the process still
        // runs. Each call to start adds another connection, which is why the download test
        // disconnects between cases.
        QObject::connect(&process, &QProcess::readyReadStandardOutput,
                         [this] { out += QString::fromUtf8(process.readAllStandardOutput()); });
        process.start(QStringLiteral(QUILLET_EXECUTABLE), QStringList{"listen"} + args);
        ASSERT_TRUE(process.waitForStarted());
    }
    // qWaitFor keeps the event loop turning, and that is what delivers readyReadStandardOutput. It
    // returns false once ms milliseconds pass without the text.
    bool waitForOutput(const QString& text, int ms = 30000) {
        return QTest::qWaitFor([&] { return out.contains(text); }, ms);
    }
    bool waitForExit() {
        // A process that has already ended counts as exited at once. The final read picks up
        // output written after the last readyRead.
        const bool exited =
            process.state() == QProcess::NotRunning || process.waitForFinished(30000);
        out += QString::fromUtf8(process.readAllStandardOutput());
        return exited;
    }

    test::TempHome home;
    test::PrivatePulseServer server;
    // Declared after home, so home.file can already be used here.
    QString model = home.file("tiny.bin");
    QProcess process;
    QString out;
};

} // namespace

TEST_F(ListenCommand, ListensOnceAWarmLoadEndsAndShowsWhatStartUpNoticed) {
    test::writeFile(home.file("preferences.json"),
                    R"({"warmLoadModel": true, "outputDevice": "unplugged-headphones"})");
    start({});
    ASSERT_TRUE(waitForOutput("status: listening\n")) << out.toStdString();
    ::kill(pid_t(process.processId()), SIGINT);
    ASSERT_TRUE(waitForExit());
    EXPECT_EQ(process.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("device: The selected output device isn't connected — leaving the "
                             "system output alone.\n"))
        << out.toStdString();
    EXPECT_EQ(out.count("device: "), 1) << out.toStdString(); // printed once
}

TEST_F(ListenCommand, AHangUpClosesTheSessionLikeAStop) {
    start({});
    ASSERT_TRUE(waitForOutput("status: listening\n")) << out.toStdString();
    ::kill(pid_t(process.processId()), SIGHUP);
    ASSERT_TRUE(waitForExit());
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_TRUE(out.contains("status: idle\n")) << out.toStdString();
}

TEST_F(ListenCommand, TheSoundServerDyingEndsTheSessionWithoutContradiction) {
    // A minute of silence under Zoom's identity gives listen a call application to find; call
    // keeps the stream open.
    const auto call = server.play(server.silence(60), {"ZOOM VoiceEngine", "zoom"});
    ASSERT_TRUE(server.waitForPlaybackStreams(1));
    start({});
    ASSERT_TRUE(waitForOutput("hearing: Zoom\n")) << out.toStdString();
    ASSERT_TRUE(waitForOutput("status: listening\n")) << out.toStdString();
    // The server dying mid-session must give exit code 1 and a failed status, without the notice
    // that the microphone goes on.
    server.kill();
    ASSERT_TRUE(waitForExit());
    EXPECT_EQ(process.exitCode(), 1);
    EXPECT_TRUE(out.contains("status: failed: ")) << out.toStdString();
    EXPECT_FALSE(out.contains("mic still listening")) << out.toStdString();
}

TEST_F(ListenCommand, StoppingDuringASlowDownloadEndsAtOnceAndLeavesNothing) {
    test::LoopbackHttpServer hub;
    // About 20 KB/s: minutes for the model, yet fast enough never to count as stalled.
    hub.serve("/ggerganov/whisper.cpp/resolve/main/ggml-tiny.en.bin",
              {200, test::readFile(model), -1, -1, 1024, 50});
    // Set in this test process; start copies the system environment, so the child fetches from the
    // loopback server.
    qputenv("QUILLET_MODEL_URL", hub.baseUrl().toUtf8());
    const struct {
        const char* label;
        QStringList args;
        int signal; // sent once the download runs; 0: none
    } cases[] = {{"--seconds", {"--seconds", "2"}, 0}, {"Ctrl-C", {}, SIGINT}};
    for (const auto& c : cases) {
        out.clear();
        // Drops the previous case's output connection so nothing is appended twice.
        process.disconnect();
        process.setProcessChannelMode(QProcess::MergedChannels); // the bar is on stderr
        start(c.args, QStringLiteral("tiny.en"));
        ASSERT_TRUE(waitForOutput("downloading the model")) << c.label << out.toStdString();
        QTest::qWait(500); // well into the transfer
        QElapsedTimer clock;
        clock.start();
        // The --seconds case sends nothing: its own time limit has to end the download.
        if (c.signal)
            ::kill(pid_t(process.processId()), c.signal);
        ASSERT_TRUE(waitForExit()) << c.label;
        // Generous: without the cancel the process waits for the whole transfer.
        EXPECT_LT(clock.elapsed(), 10000) << c.label;
        // No folder for the model may remain, so the cancelled download leaves no partial file.
        EXPECT_FALSE(
            QDir(home.file("models/models/ggerganov/whisper.cpp/openai_whisper-tiny.en")).exists())
            << c.label;
    }
    // Unset so later tests don't reach for a loopback server that is gone once hub is destroyed.
    qunsetenv("QUILLET_MODEL_URL");
}
