// A laptop on its loudspeakers, on a private PulseAudio server: the interviewer plays as a call
// application into the speakers, and a room (the speakers' monitor through module-loopback, a
// reverb and a quieter level) brings them back into the microphone beside the user's own
// voice. The real captures, echo path, gates, queue and PocketSphinx turn it into lines.
#include "app/platform/SpeechEngines.h"
#include "audio/PrivatePulseServer.h"
#include "audio/pulse/PulseAudioSystem.h"
#include "audio/webrtc/WebRtcEchoCanceller.h"
#include "core/EventLoopScheduler.h"
#include "records/FakeFileOpener.h"
#include "records/SessionLog.h"
#include "session/FakePreferences.h"
#include "session/SessionViewModel.h"
#include "speech/FliteVoice.h"
#include "speech/pocketsphinx/PocketSphinxBackend.h"
#include "support/TempHome.h"

#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

using namespace quillet;

namespace {

const test::PrivatePulseServer::Identity kZoom{"ZOOM VoiceEngine", "zoom"};
const test::PrivatePulseServer::Identity kMicFeed{"paplay", "paplay"};

const char* const kQuestions[] = {
    "Tell me about a time something broke in production.",
    "Why do you want to work here?",
    "What is your greatest weakness?",
    "Where do you see yourself in five years?",
};
const char kAnswer[] = "We reverted the deploy and then found the root cause.";

AnswerBank roomBank() {
    AnswerBank bank;
    bank.answers = {
        {"incident",
         "Something broke in production.",
         {"broke in production"},
         {{"Reverted the deploy", {"reverted"}},
          {"Found the root cause", {"root cause"}},
          {"Moved it to the cloud", {"cloud"}}}},
        {"motivation", "Why here?", {"work here"}, {{"The product", {"product"}}}},
        {"weakness", "Greatest weakness.", {"greatest weakness"}, {{"Delegating", {"delegate"}}}},
        {"future", "Five years from now.", {"five years"}, {{"Leading a team", {"lead"}}}},
    };
    return bank;
}

QStringList words(const QString& text) {
    return text.toLower()
        .replace(QRegularExpression(QStringLiteral("[^a-z ]")), QStringLiteral(" "))
        .split(u' ', Qt::SkipEmptyParts);
}

// The interviewer's words that the user's answer does not share.
QSet<QString> interviewerOnlyWords() {
    QSet<QString> out;
    for (const char* question : kQuestions)
        for (const QString& word : words(QString::fromLatin1(question)))
            out.insert(word);
    for (const QString& word : words(QString::fromLatin1(kAnswer)))
        out.remove(word);
    return out;
}

struct LoudspeakerRoom : testing::Test {
    test::TempHome home;
    test::PrivatePulseServer server;
    EventLoopScheduler scheduler;
    test::FakePreferences preferences;
    pulse::PulseAudioSystem audio;
    test::FakeFileOpener opener;
    SessionLog log{home.file("logs"), [this] { return scheduler.now(); }};
    std::optional<SessionViewModel> controller;
    QString loopback;
    test::PrivatePulseServer::Player call; // the call application, quiet between questions
    int idleStreams = 0;                   // its stream and the room's own
    int filesMade = 0;

    void SetUp() override { ASSERT_TRUE(server.ok()) << server.error().toStdString(); }

    void start(bool cancelling) {
        preferences.values.insert(QStringLiteral("echoCancellation"), cancelling);
        SessionServices services;
        services.scheduler = &scheduler;
        services.preferences = &preferences;
        services.bankSources = {home.file("bank.json"), {}};
        services.audio = &audio;
        services.recognizers = std::make_shared<SpeechEngines>();
        services.model = QString::fromLatin1(pocketsphinx::PocketSphinxBackend::kModelIdentifier);
        services.modelsDirectory = home.file("models");
        services.opener = &opener;
        services.debriefFolders = {home.file("logs"), home.file("debriefs")};
        services.echoCancellers = WebRtcEchoCanceller::factory();
        controller.emplace(roomBank(), &log, home.file("banks"), std::move(services));
    }

    // The room: the speakers' monitor, `delayMs` later and 18 dB quieter, through a reverb
    // into the microphone's feed.
    void buildRoom(int delayMs) {
        if (server.pactl({"list", "short", "sinks"}).contains("room") == false) {
            const QByteArray reverb = server.pactl(
                {"load-module", "module-ladspa-sink", "sink_name=room", "sink_master=micfeed",
                 "plugin=tap_reverb", "label=tap_reverb", "control=1200,0,-12,1,1,1,0,0"});
            ASSERT_FALSE(reverb.trimmed().isEmpty()) << "tap_reverb did not load";
            server.pactl({"set-sink-volume", "room", "-18dB"});
        }
        if (!loopback.isEmpty())
            server.pactl({"unload-module", loopback});
        loopback = QString::fromUtf8(
            server
                .pactl({"load-module", "module-loopback", "source=speakers.monitor", "sink=room",
                        QStringLiteral("latency_msec=%1").arg(delayMs), "source_dont_move=true",
                        "sink_dont_move=true"})
                .trimmed());
        ASSERT_FALSE(loopback.isEmpty()) << "module-loopback did not load";
    }

    QString spoken(const QString& text, const QString& voice) {
        const QString path = home.file(QStringLiteral("speech-%1.wav").arg(++filesMade));
        const auto error = test::FliteVoice::speak(text, path, voice);
        EXPECT_FALSE(error) << error->toStdString();
        return path;
    }
    bool waitFor(const std::function<bool()>& condition, int ms = 60000) {
        return QTest::qWaitFor(condition, ms);
    }
    bool idleQueue() {
        return !controller->transcribing() && controller->transcriptionBacklog() == 0;
    }
    bool listen() {
        idleStreams = server.playbackStreamCount() + 1;
        call = server.play(server.silence(300), kZoom);
        if (!server.waitForPlaybackStreams(idleStreams))
            return false;
        controller->startListening();
        return waitFor([&] { return controller->status().kind == Status::Kind::listening; }) &&
               controller->capturingApp().has_value();
    }
    // The interviewer asks `question`; returns once its line is in and the queue idle.
    void ask(const char* question) {
        const qsizetype before = controller->lines().size();
        const auto player = server.play(spoken(QString::fromLatin1(question), "slt"), kZoom);
        EXPECT_TRUE(waitFor([&] {
            return controller->lines().size() > before &&
                   server.playbackStreamCount() == idleStreams && idleQueue();
        })) << question;
        QTest::qWait(800); // the room's tail dies away
        ASSERT_TRUE(waitFor([&] { return idleQueue(); }));
    }
    // Every line so far, for a failure's message.
    std::string transcript() {
        QStringList out;
        for (const TranscriptLine& line : controller->lines())
            out << (line.who == Speaker::me ? QStringLiteral("me: ") : QStringLiteral("them: ")) +
                       line.text;
        return out.join(QStringLiteral(" | ")).toStdString();
    }
    // The interviewer's words on the user's lines so far.
    QStringList interviewerWordsOnMe() {
        const QSet<QString> theirs = interviewerOnlyWords();
        QStringList found;
        for (const TranscriptLine& line : controller->lines())
            if (line.who == Speaker::me)
                for (const QString& word : words(line.text))
                    if (theirs.contains(word))
                        found << word;
        return found;
    }
};

} // namespace

// With echo cancellation the user's lines carry hardly any of the interviewer's words once the
// canceller has heard the room, also after the room's delay changes mid-session, and the
// user's answer still ticks its beats; off, the interviewer's questions come back as the
// user's lines, as they did before.
TEST_F(LoudspeakerRoom, CancellationKeepsTheInterviewerOffTheUsersLines) {
    for (const bool cancelling : {true, false}) {
        SCOPED_TRACE(cancelling ? "cancelling" : "not cancelling");
        start(cancelling);
        buildRoom(60);
        ASSERT_TRUE(listen()) << controller->status().message.toStdString();
        // The first question teaches the canceller the room.
        ask(kQuestions[0]);
        const QStringList learning = interviewerWordsOnMe();
        ask(kQuestions[1]);
        buildRoom(250); // another path through the room, a longer delay
        ask(kQuestions[2]);
        ask(kQuestions[3]);
        // A word or two may get through while the canceller learns the room's new delay.
        const QStringList leaked = interviewerWordsOnMe().mid(learning.size());
        if (cancelling)
            EXPECT_LE(leaked.size(), 3) << leaked.join(' ').toStdString() << "\n" << transcript();
        else
            EXPECT_GE(leaked.size(), 6) << "the room is too quiet to test anything";

        // The user answers the question.
        ask(kQuestions[0]);
        const auto answer = server.play(spoken(kAnswer, "rms"), kMicFeed, "micfeed");
        EXPECT_TRUE(waitFor([&] { return controller->covered().size() >= 2; })) << transcript();
        EXPECT_TRUE(controller->covered().contains(0) && controller->covered().contains(1));
        ASSERT_TRUE(
            waitFor([&] { return idleQueue() && server.playbackStreamCount() == idleStreams; }));
        controller->stopListening();
        bool closed = false;
        controller->finishTranscribing(20, [&](int) { closed = true; });
        ASSERT_TRUE(waitFor([&] { return closed; }));
        controller.reset();
        call.reset();
        server.pactl({"unload-module", loopback});
        loopback.clear();
    }
}
