// Logging out, or `kill`, while the program listens to a call: the real program under Xvfb,
// listening to a call application on a private PulseAudio server through PocketSphinx.
#include "audio/PrivatePulseServer.h"
#include "speech/FliteVoice.h"
#include "speech/ModelCatalog.h"
#include "support/Eventually.h"
#include "support/TempHome.h"
#include "ui/PrivateXServer.h"
#include "ui/QuilletProgram.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

using namespace quillet;
using namespace quillet::test;

namespace {

const PrivatePulseServer::Identity kZoom{"ZOOM VoiceEngine", "zoom"};

int lineRecords(const QString& logsFolder) {
    int lines = 0;
    for (const QFileInfo& log : QDir(logsFolder).entryInfoList({"*.jsonl"}, QDir::Files))
        lines += int(readFile(log.filePath()).count(R"("kind":"line")"));
    return lines;
}

QStringList filesIn(const QString& folder, const QString& pattern) {
    return QDir(folder).entryList({pattern}, QDir::Files);
}

} // namespace

// SIGTERM (a logout), SIGINT and SIGHUP each end the session as Stop does: what was heard is
// logged, the debrief is written from it and left for later (nothing opens a browser while the
// desktop goes away), and the program exits by itself.
TEST(QuitWhileListening, ASignalWritesTheDebriefWithoutOpeningIt) {
    SKIP_WITHOUT_X();
    PrivatePulseServer server; // the program inherits PULSE_SERVER from here
    ASSERT_TRUE(server.ok()) << server.error().toStdString();
    TempHome home;
    // Something that opened the debrief would leave its mark.
    const QString bin = home.file("bin");
    writeFile(bin + "/xdg-open",
              QByteArray("#!/bin/sh\necho \"$@\" >> \"") + home.file("opened").toUtf8() + "\"\n");
    QFile::setPermissions(bin + "/xdg-open",
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QStringList sentences;
    for (const char* text :
         {"Tell me about yourself.", "Why do you want to work here?",
          "What is your greatest weakness?", "Where do you see yourself?", "When could you start?"})
        sentences.append(text);
    QStringList spoken;
    for (int i = 0; i < sentences.size(); ++i) {
        spoken.append(home.file(QStringLiteral("question-%1.wav").arg(i)));
        const auto error = FliteVoice::speak(sentences[i], spoken.last());
        ASSERT_FALSE(error) << error->toStdString();
    }

    const struct {
        const char* name;
        int signal;
    } cases[] = {{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(home.file("logs")).removeRecursively();
        QDir(home.file("debriefs")).removeRecursively();
        const auto call = server.play(server.silence(300), kZoom); // the call application runs
        ASSERT_TRUE(server.waitForPlaybackStreams(1));
        Program quillet(home);
        quillet.env.insert("QUILLET_MODEL", ModelCatalog::kPocketSphinxModel);
        quillet.env.insert("PATH", bin + ":" + quillet.env.value("PATH"));
        quillet.process.setProcessEnvironment(quillet.env);
        quillet.start({"--listen"});
        // The interviewer asks until more than a handful of lines are logged: enough for a
        // debrief.
        for (int i = 0; lineRecords(home.file("logs")) < 4 && i < 3 * sentences.size(); ++i) {
            const auto question = server.play(spoken[i % spoken.size()], kZoom);
            ASSERT_TRUE(server.waitForPlaybackStreams(2));
            ASSERT_EVENTUALLY_FOR(server.playbackStreamCount() == 1, 30000);
        }
        ASSERT_EVENTUALLY_FOR(lineRecords(home.file("logs")) >= 4, 60000)
            << quillet.out.toStdString();

        ::kill(pid_t(quillet.process.processId()), c.signal);
        ASSERT_TRUE(quillet.process.waitForFinished(30000));
        quillet.saw({});
        EXPECT_EQ(quillet.process.exitStatus(), QProcess::NormalExit) << quillet.out.toStdString();
        EXPECT_EQ(quillet.process.exitCode(), 0) << quillet.out.toStdString();
        EXPECT_EQ(filesIn(home.file("debriefs"), "*.html").size(), 1) << quillet.out.toStdString();
        EXPECT_FALSE(QFile::exists(home.file("opened")));
    }
}
