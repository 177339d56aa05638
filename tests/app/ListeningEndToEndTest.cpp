// A whole listening session through the real sound server: a fake call application speaks the
// question, the fake microphone hears the answer, and the real captures, gates and queue carry
// both to the controller. Only the recognizer is scripted (no real weights can be had here).
#include "audio/PrivatePulseServer.h"
#include "audio/pulse/PulseAudioSystem.h"
#include "core/EventLoopScheduler.h"
#include "records/FakeFileOpener.h"
#include "records/SessionLog.h"
#include "session/FakePreferences.h"
#include "session/SessionViewModel.h"
#include "speech/ScriptedRecognizer.h"
#include "support/TempHome.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <gtest/gtest.h>

using namespace quillet;
using Reply = test::ScriptedProvider::Reply;

namespace {

const test::PrivatePulseServer::Identity kZoom{"ZOOM VoiceEngine", "zoom"};

using RecordingOpener = test::FakeFileOpener;

struct EndToEnd : testing::Test {
    test::TempHome home;
    test::PrivatePulseServer server;
    EventLoopScheduler scheduler;
    // The scripted recognizer answers every decode with the question; a look at the question
    // while it is spoken would take its reply: these tests leave early cards off.
    test::FakePreferences preferences{QJsonObject{{"earlyCards", false}}};
    pulse::PulseAudioSystem audio;
    std::shared_ptr<test::ScriptedProvider> provider = std::make_shared<test::ScriptedProvider>();
    RecordingOpener opener;
    SessionLog log{home.file("logs"), [this] { return scheduler.now(); }};
    std::optional<SessionViewModel> controller;

    void SetUp() override {
        ASSERT_TRUE(server.ok()) << server.error().toStdString();
        AnswerBank bank;
        bank.answers = {
            {"incident",
             "Tell me about an outage.",
             {"production outage"},
             {{"Rolled back first", {"rolled back"}}, {"Found the cause", {"root cause"}}}},
            {"conflict",
             "A disagreement?",
             {"disagreed with"},
             {{"Listened first", {"listened"}}}}};
        SessionServices services;
        services.scheduler = &scheduler;
        services.preferences = &preferences;
        services.bankSources = {home.file("bank.json"), {}};
        services.audio = &audio;
        services.recognizers = provider;
        services.modelsDirectory = home.file("models");
        services.opener = &opener;
        services.debriefFolders = {home.file("logs"), home.file("debriefs")};
        controller.emplace(bank, &log, home.file("banks"), std::move(services));
    }

    bool waitFor(const std::function<bool()>& condition, int ms = 20000) {
        return QTest::qWaitFor(condition, ms);
    }
    bool idleQueue() {
        return !controller->transcribing() && controller->transcriptionBacklog() == 0;
    }
};

} // namespace

TEST_F(EndToEnd, TheQuestionOnTheCallSurfacesTheCardAndTheSpokenAnswerTicksIt) {
    const auto call = server.play(server.silence(120), kZoom); // the call application is running
    ASSERT_TRUE(server.waitForPlaybackStreams(1));
    provider->script({Reply::says({"Tell me about a production outage you handled."})});

    controller->startListening();
    ASSERT_TRUE(waitFor([&] { return controller->status().kind == Status::Kind::listening; }))
        << controller->status().message.toStdString();
    ASSERT_TRUE(controller->capturingApp());
    EXPECT_EQ(controller->capturingApp()->name, "Zoom");

    const auto question =
        server.play(server.speech("Tell me about a production outage you handled."), kZoom);
    ASSERT_TRUE(waitFor([&] { return controller->activeAnswer().has_value(); }));
    EXPECT_EQ(controller->lines().first().who, Speaker::them);
    ASSERT_TRUE(waitFor([&] { return server.playbackStreamCount() == 1 && idleQueue(); }));

    // The answer reaches the microphone: the built-in microphone hears its feed sink.
    provider->script({Reply::says({"We rolled back first."})});
    const auto answer = server.play(server.speech("We rolled back first."), {"paplay", "paplay"},
                                    QStringLiteral("micfeed"));
    ASSERT_TRUE(waitFor([&] { return controller->covered().contains(0); }));
    const auto spoken = std::find_if(controller->lines().begin(), controller->lines().end(),
                                     [](const TranscriptLine& l) { return l.who == Speaker::me; });
    ASSERT_NE(spoken, controller->lines().end());
    EXPECT_EQ(spoken->text, "We rolled back first.");

    // A session long enough for a debrief, then stop.
    controller->ingest(Speaker::me, "Then we found the root cause.");
    controller->ingest(Speaker::me, "That's it.");
    ASSERT_TRUE(waitFor([&] { return idleQueue(); }));
    controller->stopListening();
    EXPECT_EQ(controller->status(), Status::idle());
    ASSERT_TRUE(waitFor([&] { return opener.opened.size() == 1; })); // once the queue drained
    EXPECT_TRUE(QFile::exists(opener.opened.first()));

    log.flush();
    QStringList kinds;
    for (const QByteArray& line : test::readFile(log.fileURL()).split('\n'))
        if (!line.isEmpty())
            kinds << QJsonDocument::fromJson(line).object().value("kind").toString();
    ASSERT_GE(kinds.size(), 5);
    EXPECT_EQ(kinds.mid(0, 2), (QStringList{"card", "line"}));
}

TEST_F(EndToEnd, TheCallApplicationQuittingLeavesTheMicListening) {
    auto call = server.play(server.silence(120), kZoom);
    ASSERT_TRUE(server.waitForPlaybackStreams(1));
    controller->startListening();
    ASSERT_TRUE(waitFor([&] { return controller->status().kind == Status::Kind::listening; }));
    ASSERT_TRUE(controller->capturingApp());
    call.reset(); // the call application quits
    ASSERT_TRUE(waitFor([&] { return !controller->capturingApp(); }));
    EXPECT_EQ(controller->status(), Status::listening());
    EXPECT_EQ(controller->systemAudioNotice(),
              "Interviewer audio stopped — mic still listening; the call is picked up again when "
              "it plays.");
    controller->stopListening();
}

TEST_F(EndToEnd, TheCallIsHeardAgainWhenItsApplicationComesBack) {
    // Listening begins before the call does: the application is found when it plays.
    controller->startListening();
    ASSERT_TRUE(waitFor([&] { return controller->status().kind == Status::Kind::listening; }));
    ASSERT_FALSE(controller->capturingApp());
    auto call = server.play(server.silence(120), kZoom);
    ASSERT_TRUE(waitFor([&] { return controller->capturingApp().has_value(); }))
        << controller->systemAudioNotice().toStdString();
    EXPECT_EQ(controller->systemAudioNotice(), "Interviewer audio found — listening to Zoom.");

    provider->script({Reply::says({"Tell me about a production outage you handled."})});
    auto question =
        server.play(server.speech("Tell me about a production outage you handled."), kZoom);
    ASSERT_TRUE(waitFor([&] {
        return controller->activeAnswer() && controller->activeAnswer()->id == "incident";
    }));
    ASSERT_TRUE(waitFor([&] { return idleQueue(); }));

    // The application ends every stream and quits, as on a rejoin, then plays again.
    question.reset();
    call.reset();
    ASSERT_TRUE(waitFor([&] { return !controller->capturingApp(); }));
    call = server.play(server.silence(120), kZoom);
    ASSERT_TRUE(waitFor([&] { return controller->capturingApp().has_value(); }))
        << controller->systemAudioNotice().toStdString();
    EXPECT_EQ(controller->systemAudioNotice(),
              "Interviewer audio is back — listening to Zoom again.");
    EXPECT_EQ(controller->status(), Status::listening());

    provider->script({Reply::says({"Tell me about a time you disagreed with your manager."})});
    question =
        server.play(server.speech("Tell me about a time you disagreed with your manager."), kZoom);
    ASSERT_TRUE(waitFor([&] {
        return controller->activeAnswer() && controller->activeAnswer()->id == "conflict";
    }));
    EXPECT_EQ(controller->lines().last().who, Speaker::them);
    controller->stopListening();
}

TEST_F(EndToEnd, NoCallApplicationMeansMicOnlyAndADeadServerNeverHangs) {
    controller->startListening();
    ASSERT_TRUE(waitFor([&] { return controller->status().kind == Status::Kind::listening; }));
    EXPECT_FALSE(controller->capturingApp());
    EXPECT_TRUE(controller->systemAudioNotice().startsWith("No call app detected"));

    server.kill(); // the sound server dies mid-session
    ASSERT_TRUE(waitFor([&] { return controller->status().kind == Status::Kind::failed; }));
    controller->stopListening();
    controller->startListening(); // no server: a failure with a message, promptly
    ASSERT_TRUE(waitFor([&] { return controller->status().kind == Status::Kind::failed; }));
    EXPECT_FALSE(controller->status().message.isEmpty());
}

TEST_F(EndToEnd, TheLastWordsOfTheCallAreHeardWhenItsStreamCloses) {
    // The application closes its stream in the middle of a sound, as a call application does
    // when the call ends: no silence follows on that stream. Once with the application still
    // running (another call may follow), once with it gone.
    for (const bool stillRunning : {true, false}) {
        SCOPED_TRACE(stillRunning ? "application still running" : "application gone");
        // Zoom still connected to the sound server, without any stream of its own.
        QProcess zoom;
        if (stillRunning) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("PULSE_PROP", "application.name='ZOOM VoiceEngine' "
                                     "application.process.binary=zoom");
            zoom.setProcessEnvironment(env);
            zoom.start("pactl", {"subscribe"});
            ASSERT_TRUE(zoom.waitForStarted());
        }
        provider->script({Reply::says({"Tell me about a production outage."})});
        const qsizetype before = controller->lines().size();
        auto question = server.play(server.tone(300, 30, 0.3), kZoom);
        ASSERT_TRUE(server.waitForPlaybackStreams(1));
        controller->startListening();
        ASSERT_TRUE(waitFor([&] { return controller->status().kind == Status::Kind::listening; }));
        ASSERT_TRUE(controller->capturingApp());
        // The null sink rendered its first two seconds before anyone listened; the rest comes
        // in real time. Some 1.5 s are heard: well inside the gate's longest utterance.
        QTest::qWait(3500);
        question.reset(); // the stream ends mid-sound
        ASSERT_TRUE(waitFor([&] { return controller->lines().size() > before; }, 8000))
            << controller->systemAudioNotice().toStdString() << " decodes " << provider->decodes()
            << " transcribing " << controller->transcribing();
        EXPECT_EQ(controller->lines().last().who, Speaker::them);
        EXPECT_EQ(controller->status(), Status::listening());
        if (stillRunning) // the capture goes on without a stream
            EXPECT_TRUE(controller->capturingApp());
        else
            EXPECT_TRUE(waitFor([&] { return !controller->capturingApp(); }));
        controller->stopListening();
        zoom.kill();
        zoom.waitForFinished();
    }
}

TEST_F(EndToEnd, AMicrophoneThatGoesAwayIsReplacedButNeverByTheCall) {
    // The chosen USB microphone is unplugged: the built-in one, the default, takes over.
    controller->setSelectedInputUID("usbmic");
    controller->startListening();
    ASSERT_TRUE(waitFor([&] { return controller->status().kind == Status::Kind::listening; }));
    QString usbModule;
    for (const QByteArray& line : server.pactl({"list", "short", "modules"}).split('\n'))
        if (line.contains("source_name=usbmic"))
            usbModule = QString::fromUtf8(line.split('\t').first());
    ASSERT_FALSE(usbModule.isEmpty());
    server.pactl({"unload-module", usbModule});
    ASSERT_TRUE(waitFor([&] { return !controller->deviceNotice().isEmpty(); }));
    EXPECT_EQ(controller->deviceNotice(),
              "The selected microphone isn't connected — using the system default.");
    EXPECT_EQ(controller->status(), Status::listening());
    provider->script({Reply::says({"We rolled back first."})});
    const auto answer =
        server.play(server.tone(300, 4, 0.3), {"paplay", "paplay"}, QStringLiteral("micfeed"));
    ASSERT_TRUE(waitFor([&] { return !controller->lines().isEmpty(); }));
    EXPECT_EQ(controller->lines().last().who, Speaker::me);
    controller->stopListening();

    // No microphone left: the server's default input becomes the monitor of the speakers,
    // which carries the call. The call goes on; the microphone channel hears none of it.
    auto call = server.play(server.silence(60), kZoom);
    ASSERT_TRUE(server.waitForPlaybackStreams(1));
    controller->setSelectedInputUID(QString());
    controller->setDeviceNotice(QString());
    controller->startListening();
    ASSERT_TRUE(waitFor([&] { return controller->status().kind == Status::Kind::listening; }));
    server.pactl({"unload-module", "module-remap-source"});
    ASSERT_TRUE(waitFor([&] { return !controller->deviceNotice().isEmpty(); }));
    EXPECT_EQ(controller->deviceNotice(),
              "The microphone was disconnected and no other is left — listening to the call only.");
    EXPECT_EQ(controller->status(), Status::listening());
    ASSERT_TRUE(controller->capturingApp());
    const qsizetype before = controller->lines().size();
    provider->script({Reply::says({"Tell me about a production outage."}),
                      Reply::says({"Tell me about a production outage."})});
    const auto question = server.play(server.tone(300, 4, 0.3), kZoom);
    ASSERT_TRUE(waitFor([&] { return controller->lines().size() > before; }));
    QTest::qWait(2000); // time for a second channel to report what it heard
    ASSERT_EQ(controller->lines().size(), before + 1);
    EXPECT_EQ(controller->lines().last().who, Speaker::them);
    controller->stopListening();
}
