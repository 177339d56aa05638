#include "records/FakeFileOpener.h"
#include "session/FakeAudio.h"
#include "session/FakePreferences.h"
#include "session/SessionHarness.h"
#include "speech/ScriptedRecognizer.h"

#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace quillet;
using test::FakeAudioSystem;
using test::ScriptedProvider;
using Reply = ScriptedProvider::Reply;

namespace {

using RecordingOpener = test::FakeFileOpener;

// A controller with a fake sound server, a scripted recognizer and a recording file opener.
struct ListeningHarness {
    // `stored`: the preferences at start; `model`: the model given for this run only.
    explicit ListeningHarness(AnswerBank bank, QJsonObject stored = {}, QString model = {})
        : preferences(std::move(stored)) {
        SessionServices services;
        services.model = std::move(model);
        services.scheduler = &scheduler;
        services.preferences = &preferences;
        services.bankSources = {home.file("bank.json"), {}};
        services.audio = &audio;
        services.recognizers = provider;
        services.modelsDirectory = home.file("models");
        services.audioDirectory = home.file("audio");
        services.opener = &opener;
        services.debriefFolders = {home.file("logs"), home.file("debriefs")};
        controller.emplace(std::move(bank), &log, home.file("banks"), std::move(services));
    }

    bool waitFor(const std::function<bool()>& condition) {
        return QTest::qWaitFor(condition, 10000);
    }
    bool listen() {
        controller->startListening();
        return waitFor([this] { return controller->status().kind == Status::Kind::listening; });
    }

    test::TempHome home;
    VirtualScheduler scheduler;
    SessionLog log{home.file("logs"), [this] { return scheduler.now(); }};
    test::FakePreferences preferences;
    FakeAudioSystem audio;
    std::shared_ptr<ScriptedProvider> provider = std::make_shared<ScriptedProvider>();
    RecordingOpener opener;
    std::optional<SessionViewModel> controller;
};

// 0.8 s of speech-level sound and 0.5 s of silence, in 0.1 s blocks: one utterance for a gate.
QList<std::vector<float>> utterance() {
    QList<std::vector<float>> blocks;
    for (int i = 0; i < 13; ++i) {
        std::vector<float> block(1600, 0.0f);
        if (i < 8)
            for (size_t s = 0; s < block.size(); ++s)
                block[s] = (s % 2 ? 0.1f : -0.1f);
        blocks.append(block);
    }
    return blocks;
}

AnswerBank incidentBank() {
    AnswerBank bank;
    bank.answers = {
        test::answer("incident", {"broke in production"}, {{"deploy"}, {"rolled back"}})};
    return bank;
}

const char kNoCallApp[] =
    "No call app detected (Zoom, Teams, Slack, Webex, or a browser for Meet). Start "
    "the call, then Listen again.";

} // namespace

TEST(Listening, AQuestionOnTheCallBecomesACardAndTheAnswerTicksIt) {
    ListeningHarness h(incidentBank());
    h.audio.running.processNames = {"zoom"};
    h.provider->script(
        {Reply::says({" So what broke in production? "}), Reply::says({"We rolled back first."})});
    QList<Status::Kind> statuses;
    QObject::connect(&*h.controller, &SessionViewModel::statusChanged,
                     [&] { statuses << h.controller->status().kind; });

    ASSERT_TRUE(h.listen());
    EXPECT_EQ(statuses.first(), Status::Kind::downloadingModel);
    EXPECT_TRUE(statuses.contains(Status::Kind::preparingModel));
    EXPECT_TRUE(h.controller->modelReady());
    ASSERT_TRUE(h.controller->capturingApp());
    EXPECT_EQ(h.controller->capturingApp()->name, "Zoom");
    EXPECT_TRUE(h.controller->systemAudioNotice().isEmpty());
    EXPECT_EQ(h.audio.liveMic().starts, QStringList{"(default)"});

    for (const auto& block : utterance())
        h.audio.lastCapture().push(block);
    ASSERT_TRUE(h.waitFor([&] { return h.controller->activeAnswer().has_value(); }));
    float loudest = 0;
    QObject::connect(&*h.controller, &SessionViewModel::micLevelChanged,
                     [&] { loudest = std::max(loudest, h.controller->micLevel()); });
    for (const auto& block : utterance())
        h.audio.liveMic().push(block);
    ASSERT_TRUE(h.waitFor([&] { return h.controller->covered().contains(1); }));
    EXPECT_NEAR(loudest, 0.1f, 1e-4); // the meter follows the microphone

    ASSERT_EQ(h.controller->lines().size(), 2);
    EXPECT_EQ(h.controller->lines()[0].who, Speaker::them);
    EXPECT_EQ(h.controller->lines()[0].text, "So what broke in production?");
    EXPECT_EQ(h.controller->lines()[1].who, Speaker::me);

    h.controller->stopListening();
    EXPECT_EQ(h.controller->status(), Status::idle());
    EXPECT_FALSE(h.controller->capturingApp());
    EXPECT_FALSE(h.audio.liveMic().running());
    EXPECT_EQ(h.controller->micLevel(), 0.0f);
    bool closed = false;
    h.controller->finishTranscribing(10, [&](int) { closed = true; });
    ASSERT_TRUE(h.waitFor([&] { return closed; }));
    EXPECT_TRUE(h.opener.opened.isEmpty()); // two lines are no session worth a debrief
}

TEST(Listening, WithoutACallAppItListensOnTheMicrophoneAndSaysWhy) {
    ListeningHarness h(AnswerBank{});
    ASSERT_TRUE(h.listen());
    EXPECT_FALSE(h.controller->capturingApp());
    EXPECT_EQ(h.controller->systemAudioNotice(), kNoCallApp);
}

TEST(Listening, FailuresEndInTheFailedStatusWithTheirDescription) {
    {
        ListeningHarness h(AnswerBank{});
        h.audio.accessGranted = false;
        h.controller->startListening();
        EXPECT_EQ(
            h.controller->status(),
            Status::failed("Microphone access denied — allow it in your desktop's privacy settings "
                           "(Settings › Privacy › Microphone)."));
        h.audio.accessGranted = true; // from failed, the next start begins again and can succeed
        EXPECT_TRUE(h.listen());
    }
    {
        ListeningHarness h(AnswerBank{});
        h.provider->failDownload("The model download failed: connection refused.");
        h.controller->startListening();
        ASSERT_TRUE(h.waitFor([&] { return h.controller->status().kind == Status::Kind::failed; }));
        EXPECT_EQ(h.controller->status().message, "The model download failed: connection refused.");
        EXPECT_FALSE(h.controller->modelReady());
    }
    {
        ListeningHarness h(AnswerBank{});
        h.audio.liveMic().failNextStart = MicError{MicError::Kind::deviceUnavailable, 7, {}};
        h.controller->startListening();
        ASSERT_TRUE(h.waitFor([&] { return h.controller->status().kind == Status::Kind::failed; }));
        EXPECT_TRUE(
            h.controller->status().message.startsWith("Couldn't bind the selected microphone"));
        EXPECT_TRUE(h.controller->modelReady());
    }
}

TEST(Listening, CallAudioThatCannotStartOrStopsLeavesTheMicListening) {
    ListeningHarness h(AnswerBank{});
    h.audio.running.processNames = {"zoom"};
    h.audio.captureFailure = CaptureError{CaptureError::Kind::server, {}, "Connection terminated"};
    ASSERT_TRUE(h.listen());
    EXPECT_EQ(h.controller->systemAudioNotice(),
              "Connection terminated Mic is listening; interviewer audio is off.");
    h.controller->stopListening();

    h.audio.captureFailure.reset();
    ASSERT_TRUE(h.listen());
    ASSERT_TRUE(h.controller->capturingApp());
    h.audio.lastCapture().endByItself(std::nullopt); // the call application quit
    ASSERT_TRUE(h.waitFor([&] { return !h.controller->capturingApp(); }));
    EXPECT_EQ(h.controller->status(), Status::listening());
    EXPECT_EQ(h.controller->systemAudioNotice(),
              "Interviewer audio stopped — mic still listening; the call is picked up again when "
              "it plays.");
}

TEST(Listening, ToggleDuringALoadDoesNothingAndStoppingOpensTheDebriefOfARealSession) {
    ListeningHarness h(incidentBank());
    h.provider->hold();
    h.controller->toggleListening();
    EXPECT_EQ(h.controller->status().kind, Status::Kind::downloadingModel);
    h.controller->toggleListening(); // a load is under way: nothing new starts
    EXPECT_EQ(h.controller->status().kind, Status::Kind::downloadingModel);
    h.provider->release();
    ASSERT_TRUE(h.waitFor([&] { return h.controller->status().kind == Status::Kind::listening; }));
    EXPECT_EQ(h.provider->events().filter("download:").size(), 1);

    for (const char* text : {"what broke in production", "a deploy", "rolled back", "that's it"})
        h.controller->ingest(text[0] == 'w' ? Speaker::them : Speaker::me,
                             QString::fromLatin1(text));
    QSignalSpy opened(&*h.controller, &SessionViewModel::debriefOpened);
    h.controller->toggleListening();
    EXPECT_EQ(h.controller->status(), Status::idle());
    ASSERT_TRUE(h.waitFor([&] { return opened.count() == 1; }));
    ASSERT_EQ(h.opener.opened.size(), 1);
    EXPECT_TRUE(h.opener.opened[0].startsWith(h.home.file("debriefs/session-")));
    EXPECT_TRUE(QFile::exists(h.opener.opened[0]));
    EXPECT_EQ(opened.count(), 1);

    // A rehearsal's session opens none.
    ASSERT_TRUE(h.listen());
    h.controller->startRehearsal(std::nullopt, false);
    h.controller->stopListening();
    bool closed = false;
    h.controller->finishTranscribing(10, [&](int) { closed = true; });
    ASSERT_TRUE(h.waitFor([&] { return closed; }));
    EXPECT_EQ(h.opener.opened.size(), 1);
}

TEST(Listening, QuittingEndsTheSessionAndWritesItsDebriefWithoutOpeningIt) {
    ListeningHarness h(incidentBank());
    ASSERT_TRUE(h.listen());
    for (const char* text : {"what broke in production", "a deploy", "rolled back", "that's it"})
        h.controller->ingest(text[0] == 'w' ? Speaker::them : Speaker::me,
                             QString::fromLatin1(text));
    QSignalSpy written(&*h.controller, &SessionViewModel::debriefOpened);
    bool done = false;
    h.controller->endForQuit([&] { done = true; });
    EXPECT_EQ(h.controller->status(), Status::idle());
    ASSERT_TRUE(h.waitFor([&] { return done; }));
    ASSERT_EQ(written.count(), 1); // written before `done`, from the complete log
    const QString report = written.at(0).at(0).toString();
    EXPECT_TRUE(report.startsWith(h.home.file("debriefs/session-")));
    EXPECT_TRUE(QFile::exists(report));
    EXPECT_TRUE(h.opener.opened.isEmpty());

    // Quitting while idle writes nothing more and is over at once.
    done = false;
    h.controller->endForQuit([&] { done = true; });
    ASSERT_TRUE(h.waitFor([&] { return done; }));
    EXPECT_EQ(written.count(), 1);
}

TEST(Listening, TheCallApplicationIsPickedUpAgainWhenItPlays) {
    ListeningHarness h(AnswerBank{});
    ASSERT_TRUE(h.listen()); // no call application yet
    EXPECT_FALSE(h.controller->capturingApp());
    ASSERT_TRUE(h.audio.playbackOpened);
    h.audio.running.processNames = {"zoom"};
    h.audio.playbackOpened();
    ASSERT_TRUE(h.waitFor([&] { return h.controller->capturingApp().has_value(); }));
    EXPECT_EQ(h.controller->systemAudioNotice(), "Interviewer audio found — listening to Zoom.");

    h.audio.running.processNames = {};
    h.audio.lastCapture().endByItself(std::nullopt); // the application quit
    ASSERT_TRUE(h.waitFor([&] { return !h.controller->capturingApp(); }));
    h.audio.playbackOpened(); // something else plays: nothing to attach to
    QTest::qWait(50);
    EXPECT_FALSE(h.controller->capturingApp());
    h.audio.running.processNames = {"zoom"};
    h.audio.playbackOpened();
    ASSERT_TRUE(h.waitFor([&] { return h.controller->capturingApp().has_value(); }));
    EXPECT_EQ(h.controller->systemAudioNotice(),
              "Interviewer audio is back — listening to Zoom again.");

    // Stopped, nothing is watched any more.
    h.audio.running.processNames = {};
    h.audio.lastCapture().endByItself(std::nullopt);
    ASSERT_TRUE(h.waitFor([&] { return !h.controller->capturingApp(); }));
    EXPECT_TRUE(h.audio.playbackOpened);
    h.controller->stopListening();
    EXPECT_FALSE(h.audio.playbackOpened);
}

TEST(Listening, WhatARehearsalOrASessionStartedEndsWithIt) {
    ListeningHarness h(incidentBank()); // no call application runs
    h.controller->startRehearsal(std::nullopt, true);
    h.scheduler.advance(0);
    ASSERT_TRUE(h.waitFor([&] { return h.controller->status().kind == Status::Kind::listening; }));
    EXPECT_FALSE(h.controller->systemAudioNotice().isEmpty()); // "No call app detected ..."
    h.audio.liveMic().endByItself(MicError{MicError::Kind::disconnected, 0, {}});
    ASSERT_TRUE(h.waitFor([&] { return !h.controller->deviceNotice().isEmpty(); }));

    h.controller->endRehearsal(); // begun idle: idle again, and the session's notices go
    EXPECT_EQ(h.controller->status(), Status::idle());
    EXPECT_TRUE(h.controller->systemAudioNotice().isEmpty());
    EXPECT_TRUE(h.controller->deviceNotice().isEmpty());
    EXPECT_FALSE(h.audio.liveMic().running());

    // A session live before the rehearsal goes on after it.
    ASSERT_TRUE(h.listen());
    h.controller->startRehearsal(std::nullopt, true);
    h.scheduler.advance(0);
    h.controller->endRehearsal();
    EXPECT_EQ(h.controller->status(), Status::listening());
    h.controller->stopListening();
}

TEST(Listening, AWarmLoadReadiesTheModelAndNeverDisturbsASession) {
    ListeningHarness h(AnswerBank{});
    h.controller->warmLoad();
    EXPECT_EQ(h.controller->status().kind, Status::Kind::downloadingModel);
    ASSERT_TRUE(h.waitFor([&] { return h.controller->modelReady(); }));
    EXPECT_EQ(h.controller->status(), Status::idle());
    h.controller->warmLoad(); // ready already: nothing
    EXPECT_EQ(h.controller->status(), Status::idle());
    ASSERT_TRUE(h.listen());
    h.controller->setWarmLoadModel(true);
    EXPECT_EQ(h.controller->status(), Status::listening());
}

TEST(Listening, ANewChoiceWhileListeningRestartsOnlyItsChannel) {
    ListeningHarness h(AnswerBank{});
    h.audio.devices = {{"usb-mic", "USB Mic", true, false, false, "alsa_input.usb", {}}};
    h.audio.running.processNames = {"zoom", "slack"};
    ASSERT_TRUE(h.listen());
    const qsizetype capturesBefore = h.audio.captures.size();
    h.controller->setSelectedInputUID("usb-mic");
    EXPECT_EQ(h.audio.liveMic().starts, (QStringList{"(default)", "alsa_input.usb"}));
    EXPECT_EQ(h.audio.captures.size(), capturesBefore);

    h.controller->setSelectedCallAppID("com.tinyspeck.slackmacgap");
    EXPECT_EQ(h.audio.captures.size(), capturesBefore + 1);
    EXPECT_EQ(h.controller->capturingApp()->name, "Slack");
    EXPECT_EQ(h.audio.liveMic().starts.size(), 2);
    EXPECT_EQ(h.controller->status(), Status::listening());

    h.controller->setSelectedInputUID("unplugged");
    EXPECT_EQ(h.audio.liveMic().starts.last(), "(default)");
    EXPECT_EQ(h.controller->deviceNotice(),
              "The selected microphone isn't connected — using the system default.");
}

TEST(Devices, TheSelectedOutputIsAppliedOrExplained) {
    ListeningHarness h(AnswerBank{});
    h.audio.devices = {{"phones", "Headphones", false, true, false, {}, "sink.phones"},
                       {"mic", "Mic", true, false, true, "source.mic", {}}};
    h.controller->refreshDevices();
    EXPECT_EQ(h.controller->outputDevices().size(), 1);
    EXPECT_EQ(h.controller->inputDevices().size(), 1);

    h.controller->setSelectedOutputUID("phones");
    EXPECT_EQ(h.audio.defaultOutput, "phones");
    EXPECT_TRUE(h.controller->deviceNotice().isEmpty());
    h.controller->setSelectedOutputUID("mic"); // input only
    EXPECT_EQ(h.controller->deviceNotice(),
              "The selected output device isn't connected — leaving the system output alone.");
    h.audio.refuseOutputSwitch = true;
    h.controller->setSelectedOutputUID("phones");
    EXPECT_EQ(h.controller->deviceNotice(), "Couldn't switch the system output to Headphones.");
}

TEST(Devices, TheMicrophoneTestMovesTheMeterOutsideASession) {
    ListeningHarness h(AnswerBank{});
    h.controller->setMicTesting(true);
    h.scheduler.advance(0);
    ASSERT_TRUE(h.audio.testMic().running());
    h.audio.testMic().push(std::vector<float>(1600, 0.25f));
    ASSERT_TRUE(h.waitFor([&] { return h.controller->micLevel() > 0.2f; }));

    ASSERT_TRUE(h.listen()); // the session takes over the microphone
    EXPECT_FALSE(h.audio.testMic().running());
    EXPECT_TRUE(h.controller->micTesting());
    h.controller->stopListening(); // and hands it back
    EXPECT_TRUE(h.audio.testMic().running());

    h.controller->setMicTesting(false);
    EXPECT_FALSE(h.audio.testMic().running());
    EXPECT_EQ(h.controller->micLevel(), 0.0f);

    h.audio.accessGranted = false;
    h.controller->setMicTesting(true);
    h.scheduler.advance(0);
    EXPECT_TRUE(h.controller->micTesting());
    EXPECT_EQ(h.controller->deviceNotice(),
              "Microphone access denied — allow it in your desktop's privacy settings "
              "(Settings › Privacy › Microphone).");
}

TEST(Listening, ListeningAskedForDuringAWarmLoadStartsOnceTheModelIsReady) {
    ListeningHarness h(AnswerBank{});
    h.controller->warmLoad();
    h.controller->startListening(); // the warm load is still running
    EXPECT_EQ(h.controller->status().kind, Status::Kind::downloadingModel);
    ASSERT_TRUE(h.waitFor([&] { return h.controller->status().kind == Status::Kind::listening; }))
        << h.controller->status().message.toStdString();
    EXPECT_EQ(h.provider->events().filter("download:").size(), 1);
    EXPECT_EQ(h.audio.liveMic().starts, QStringList{"(default)"});

    // The listening key pressed twice during a warm load: the second press withdraws the first.
    ListeningHarness twice(AnswerBank{});
    twice.controller->warmLoad();
    twice.controller->toggleListening();
    twice.controller->toggleListening();
    ASSERT_TRUE(twice.waitFor([&] { return twice.controller->modelReady(); }));
    QTest::qWait(50);
    EXPECT_EQ(twice.controller->status(), Status::idle());
}

TEST(Listening, UtterancesCutBeforeAStopAreStillTranscribedWithinTheBound) {
    ListeningHarness h(incidentBank());
    ASSERT_TRUE(h.listen());
    h.provider->script({Reply::says({"what broke in production"}), Reply::says({"second"}),
                        Reply::says({"third"})});
    h.provider->hold();
    for (const auto& block : utterance())
        h.audio.liveMic().push(block);
    // The utterance is being decoded as the user stops.
    ASSERT_TRUE(h.waitFor([&] { return h.controller->transcribing(); }));
    h.controller->stopListening();
    std::optional<int> left;
    h.controller->finishTranscribing(10, [&](int n) { left = n; });
    QTest::qWait(50);
    EXPECT_FALSE(left);
    h.provider->release();
    ASSERT_TRUE(h.waitFor([&] { return left.has_value(); }));
    EXPECT_EQ(*left, 0);
    ASSERT_EQ(h.controller->lines().size(), 1); // ingested before the wait ended
    EXPECT_EQ(h.controller->lines()[0].text, "what broke in production");

    // A decode that never ends: the wait gives up at the bound and counts what is left.
    ASSERT_TRUE(h.listen());
    h.provider->hold();
    for (int i = 0; i < 2; ++i)
        for (const auto& block : utterance())
            h.audio.liveMic().push(block);
    ASSERT_TRUE(h.waitFor([&] { return h.controller->transcriptionBacklog() == 1; }));
    QTest::qWait(100); // one decoding, one waiting, whatever order the reports came in
    ASSERT_EQ(h.controller->transcriptionBacklog(), 1);
    h.controller->stopListening();
    left.reset();
    h.controller->finishTranscribing(10, [&](int n) { left = n; });
    h.scheduler.advance(9.9);
    EXPECT_FALSE(left);
    h.scheduler.advance(0.2);
    ASSERT_TRUE(left);
    EXPECT_EQ(*left, 2);
    h.provider->release();
}

// The debrief comes after the drain: a question still being decoded at the stop is in it, and
// counts towards the lines that make a session worth one.
TEST(Listening, TheDebriefWaitsForTheQuestionStillBeingDecodedAtTheStop) {
    ListeningHarness h(incidentBank());
    h.audio.running.processNames = {"zoom"};
    ASSERT_TRUE(h.listen());
    for (const char* text : {"hello there", "hi", "thanks for having me"})
        h.controller->ingest(text[0] == 'h' && text[1] == 'e' ? Speaker::them : Speaker::me,
                             QString::fromLatin1(text));
    h.provider->script({Reply::says({"so what broke in production"})});
    h.provider->hold();
    for (const auto& block : utterance())
        h.audio.lastCapture().push(block);
    ASSERT_TRUE(h.waitFor([&] { return h.controller->transcribing(); }));
    h.controller->stopListening();
    QTest::qWait(50);
    EXPECT_TRUE(h.opener.opened.isEmpty()); // three lines so far: not yet
    h.provider->release();
    ASSERT_TRUE(h.waitFor([&] { return h.opener.opened.size() == 1; }));
    QFile report(h.opener.opened[0]);
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    EXPECT_TRUE(report.readAll().contains("so what broke in production"));
}

TEST(Listening, TheSoundServerDyingEndsTheSessionLikeAStop) {
    const struct { const char* channel; } cases[] = {{"call audio"}, {"microphone"}};
    for (const auto& c : cases) {
        ListeningHarness h(incidentBank());
        h.audio.running.processNames = {"zoom"};
        ASSERT_TRUE(h.listen());
        for (const char* text : {"what broke in production", "a deploy", "rolled back", "done"})
            h.controller->ingest(text[0] == 'w' ? Speaker::them : Speaker::me,
                                 QString::fromLatin1(text));
        QStringList notices;
        QObject::connect(&*h.controller, &SessionViewModel::systemAudioNoticeChanged,
                         [&] { notices << h.controller->systemAudioNotice(); });
        h.audio.serverDown = "Connection refused";
        if (QByteArray(c.channel) == "call audio")
            h.audio.lastCapture().endByItself(
                CaptureError{CaptureError::Kind::server, {}, "Connection terminated"});
        else
            h.audio.liveMic().endByItself(
                MicError{MicError::Kind::server, 1, "Connection terminated"});
        ASSERT_TRUE(h.waitFor([&] { return h.controller->status().kind == Status::Kind::failed; }))
            << c.channel;
        EXPECT_EQ(h.controller->status().message, "Connection terminated") << c.channel;
        for (const QString& notice : notices)
            EXPECT_FALSE(notice.contains("mic still listening")) << notice.toStdString();
        EXPECT_FALSE(h.audio.liveMic().running()) << c.channel;
        EXPECT_FALSE(h.controller->capturingApp()) << c.channel;
        EXPECT_TRUE(h.waitFor([&] { return h.opener.opened.size() == 1; }))
            << c.channel; // the debrief, as after a stop
    }
}

TEST(Listening, AMicrophoneThatGoesAwayFallsBackOrLeavesTheCallListening) {
    const AudioDevice builtIn{"builtin", "Built-in Mic", true, false, true, "alsa_input.pci", {}};
    const struct {
        std::optional<QString> defaultInput; // after the microphone went away
        QStringList starts;
        const char* notice;
    } cases[] = {
        {QString("builtin"),
         {"alsa_input.usb", "(default)"},
         "The selected microphone isn't connected — using the system default."},
        {std::nullopt,
         {"alsa_input.usb"},
         "The microphone was disconnected and no other is left — listening to the call only."},
    };
    for (const auto& c : cases) {
        ListeningHarness h(AnswerBank{});
        h.audio.devices = {{"usb-mic", "USB Mic", true, false, false, "alsa_input.usb", {}},
                           builtIn};
        h.audio.running.processNames = {"zoom"};
        h.controller->setSelectedInputUID("usb-mic");
        ASSERT_TRUE(h.listen());
        h.audio.devices.removeFirst();
        h.audio.defaultInput = c.defaultInput;
        h.audio.liveMic().endByItself(MicError{MicError::Kind::disconnected, 15, {}});
        ASSERT_TRUE(h.waitFor([&] { return !h.controller->deviceNotice().isEmpty(); }));
        EXPECT_EQ(h.controller->deviceNotice(), c.notice);
        EXPECT_EQ(h.audio.liveMic().starts, c.starts);
        EXPECT_EQ(h.audio.liveMic().running(), c.defaultInput.has_value());
        EXPECT_EQ(h.controller->status(), Status::listening());
        EXPECT_TRUE(h.controller->capturingApp()); // the call is still heard
        if (!c.defaultInput) {
            // Then the call ends too: nothing is left, and the session ends instead of
            // claiming that the microphone still listens.
            h.audio.lastCapture().endByItself(std::nullopt);
            ASSERT_TRUE(
                h.waitFor([&] { return h.controller->status().kind == Status::Kind::failed; }));
            EXPECT_EQ(h.controller->status().message,
                      "Interviewer audio stopped, and no microphone is left. Listen again to "
                      "reconnect.");
            EXPECT_TRUE(h.controller->systemAudioNotice().isEmpty());
        }
        h.controller->stopListening();
    }
}

// The "speechModel" setting chooses what a session loads ("auto" a fixed pick until this machine
// is measured); a model given for one run wins over it without touching the stored value.
// With the system default chosen, the capture follows the server's new default microphone;
// never a monitor (the server then names no default microphone), never over a chosen one.
TEST(Listening, TheSystemDefaultMicrophoneFollowsTheServer) {
    const AudioDevice builtIn{"builtin", "Built-in Mic", true, false, true, "alsa_input.pci", {}};
    const AudioDevice usb{"usb-mic", "USB Mic", true, false, false, "alsa_input.usb", {}};
    const struct {
        const char* name;
        QString chosen;
        std::optional<QString> newDefault;
        int starts;
        QString notice;
    } cases[] = {
        {"another microphone",
         {},
         "usb-mic",
         2,
         "Now listening through USB Mic, the system's new default microphone."},
        {"a monitor", {}, std::nullopt, 1, {}},
        {"a chosen microphone stays", "builtin", "usb-mic", 1, {}},
    };
    for (const auto& c : cases) {
        ListeningHarness h(AnswerBank{});
        h.audio.devices = {builtIn, usb};
        h.audio.defaultInput = "builtin";
        h.controller->setSelectedInputUID(c.chosen);
        ASSERT_TRUE(h.listen()) << c.name;
        h.audio.defaultInput = c.newDefault;
        ASSERT_TRUE(h.audio.serverChanged) << c.name;
        h.audio.serverChanged();
        h.audio.serverChanged(); // a burst of events is one change
        QTest::qWait(20);
        h.scheduler.advance(0.25);
        EXPECT_EQ(h.audio.liveMic().starts.size(), c.starts) << c.name;
        EXPECT_TRUE(h.audio.liveMic().running()) << c.name;
        EXPECT_EQ(h.controller->deviceNotice(), c.notice) << c.name;
        EXPECT_EQ(h.controller->status(), Status::listening()) << c.name;
    }
}

TEST(Listening, TheSpeechModelSettingChoosesTheModelAndARunsOwnModelOverridesItOnce) {
    const struct {
        QJsonObject stored;
        QString runModel;
        QString loaded;
    } cases[] = {
        {{}, {}, "openai_whisper-base.en"},
        {{{"speechModel", "auto"}}, {}, "openai_whisper-base.en"},
        {{{"speechModel", "small.en"}}, {}, "openai_whisper-small.en"},
        {{{"speechModel", "pocketsphinx-en-us"}}, {}, "pocketsphinx-en-us"},
        {{{"speechModel", 7}}, {}, "openai_whisper-base.en"}, // not a string: the default
        {{{"speechModel", "small.en"}}, "openai_whisper-tiny.en", "openai_whisper-tiny.en"},
    };
    for (const auto& c : cases) {
        ListeningHarness h(incidentBank(), c.stored, c.runModel);
        ASSERT_TRUE(h.listen()) << c.loaded.toStdString();
        EXPECT_EQ(h.provider->events().filter("download:"), QStringList{"download:" + c.loaded});
        EXPECT_EQ(h.preferences.values.value("speechModel"), c.stored.value("speechModel"))
            << "a run's model is never stored";
        h.controller->stopListening();
    }
}

TEST(Listening, AChosenSpeechModelPersistsAndTheNextSessionLoadsIt) {
    ListeningHarness h(incidentBank());
    EXPECT_EQ(h.controller->speechModel(), "auto");
    ASSERT_TRUE(h.listen());
    h.controller->setSpeechModel("small.en"); // a session under way keeps its model
    EXPECT_EQ(h.provider->events().filter("download:"),
              QStringList{"download:openai_whisper-base.en"});
    h.controller->stopListening();
    EXPECT_EQ(h.preferences.values.value("speechModel"), "small.en");

    ASSERT_TRUE(h.listen());
    EXPECT_EQ(h.provider->events().filter("download:").last(), "download:openai_whisper-small.en");
    h.controller->stopListening();

    // The next run reads it back.
    ListeningHarness next(incidentBank(), h.preferences.values);
    EXPECT_EQ(next.controller->speechModel(), "small.en");
}

// Each utterance's road to its card: the gate's wait, the queue, the decode and the match,
// measured on the clock (a held decode makes both the decode and the next one's wait long).
// Early cards are off, so that the card is the line's, not that of the look into the closing
// silence (whose decode, held, is the line's).
TEST(Listening, EveryUtteranceIsTimedFromTheEndOfItsSpeechToItsCard) {
    ListeningHarness h(incidentBank(), QJsonObject{{"earlyCards", false}});
    h.audio.running.processNames = {"zoom"};
    h.provider->script({Reply::says({"So what broke in production?"}), Reply::says({}),
                        Reply::says({"We rolled back first."})});
    QList<UtteranceTiming> timings;
    QObject::connect(&*h.controller, &SessionViewModel::utteranceTimed,
                     [&](const UtteranceTiming& timing) { timings << timing; });
    ASSERT_TRUE(h.listen());

    h.provider->hold();
    for (const auto& block : utterance())
        h.audio.lastCapture().push(block);
    // Taken off the queue and held in its decode (the main thread must keep running for it).
    ASSERT_TRUE(h.waitFor([&] {
        return h.controller->transcribing() && h.controller->transcriptionBacklog() == 0 &&
               h.provider->events().filter("decode:").size() >= 2; // the warm-up, then this one
    }));
    for (const auto& block : utterance()) // waits while the first is decoded; gives no text
        h.audio.lastCapture().push(block);
    ASSERT_TRUE(h.waitFor([&] { return h.controller->transcriptionBacklog() == 1; }));
    QTest::qWait(300);
    h.provider->release();
    ASSERT_TRUE(h.waitFor([&] { return timings.size() == 1; }));
    for (const auto& block : utterance())
        h.audio.liveMic().push(block);
    ASSERT_TRUE(h.waitFor([&] { return timings.size() == 3; }));

    const UtteranceTiming& question = timings[0];
    EXPECT_EQ(question.who, Speaker::them);
    EXPECT_EQ(question.text, "So what broke in production?");
    EXPECT_DOUBLE_EQ(question.speechEndToClose, 0.4); // four quiet blocks of 0.1 s
    EXPECT_GE(question.decode, 0.3);
    ASSERT_TRUE(question.matchToCard.has_value());
    EXPECT_GE(*question.matchToCard, 0.0);
    EXPECT_LT(*question.matchToCard, 5.0);

    const UtteranceTiming& silent = timings[1]; // reported once the next one was decoded
    EXPECT_EQ(silent.who, Speaker::them);
    EXPECT_TRUE(silent.text.isEmpty());
    EXPECT_GE(silent.queueWait, 0.3);
    EXPECT_FALSE(silent.fromClosingLook);
    EXPECT_FALSE(silent.matchToCard);

    const UtteranceTiming& answer = timings[2];
    EXPECT_EQ(answer.who, Speaker::me);
    EXPECT_EQ(answer.text, "We rolled back first.");
    EXPECT_FALSE(answer.matchToCard); // an answer brings up no card
    h.controller->stopListening();
}

// "auto" on a machine never measured: the speed is measured first (the status says so), before
// any download, and the measured pick is loaded; once measured, never again. A chosen model or
// one given for the run measures nothing.
TEST(Listening, AutoMeasuresThisMachineBeforeItsFirstDownload) {
    const MachineSpeed::Record measured{"cpu",
                                        1,
                                        "1.9.1",
                                        QDateTime::currentDateTimeUtc(),
                                        {{"openai_whisper-tiny.en", 0.1, false},
                                         {"openai_whisper-base.en", 0.2, false},
                                         {"openai_whisper-small.en", 0.5, false},
                                         {"openai_whisper-large-v3-v20240930_626MB", 4.0, false}}};
    const struct {
        QJsonObject stored;
        QString runModel;
        QStringList events;
    } cases[] = {
        {{}, {}, {"measure", "download:openai_whisper-small.en"}},
        {{{"speechModel", "base.en"}}, {}, {"download:openai_whisper-base.en"}},
        {{}, "openai_whisper-tiny.en", {"download:openai_whisper-tiny.en"}},
    };
    for (const auto& c : cases) {
        ListeningHarness h(incidentBank(), c.stored, c.runModel);
        h.provider->measuresSpeedAs(measured);
        QStringList statuses;
        std::optional<Status> first;
        QObject::connect(&*h.controller, &SessionViewModel::statusChanged, [&] {
            const Status& s = h.controller->status();
            if (!first)
                first = s;
            if (s.kind == Status::Kind::preparingModel && !s.message.isEmpty())
                statuses << s.message;
        });
        ASSERT_TRUE(h.listen());
        const QStringList events =
            h.provider->events().filter(QRegularExpression("^(measure|download:)"));
        EXPECT_EQ(events, c.events);
        EXPECT_EQ(statuses, c.events.contains("measure")
                                ? QStringList{"Measuring this machine's speed…"}
                                : QStringList{});
        ASSERT_TRUE(first);
        EXPECT_EQ(first->kind, c.events.contains("measure") ? Status::Kind::preparingModel
                                                            : Status::Kind::downloadingModel)
            << "no download shown before the measurement";
        h.controller->stopListening();
        ASSERT_TRUE(h.listen());
        EXPECT_EQ(h.provider->events().filter("measure").size(), c.events.count("measure"))
            << "measured once";
        h.controller->stopListening();
    }
}

// A decode held while utterances pile up: past two waiting, the Nook says transcription is
// falling behind and names the next smaller model, once; the model's figure is remembered. The
// next session starts without the notice.
TEST(Listening, FallingBehindShowsANoticeOnceAndIsRemembered) {
    ListeningHarness h(incidentBank());
    ASSERT_TRUE(h.listen());
    QStringList notices;
    QObject::connect(&*h.controller, &SessionViewModel::speedNoticeChanged,
                     [&] { notices << h.controller->speedNotice(); });
    h.provider->hold();
    for (int i = 0; i < 5; ++i)
        for (const auto& block : utterance())
            h.audio.liveMic().push(block);
    ASSERT_TRUE(h.waitFor([&] { return h.controller->transcriptionBacklog() >= 3; }));
    EXPECT_EQ(notices, QStringList{"Transcription is falling behind — choose tiny.en in "
                                   "Settings › General › Speech model."});
    const QStringList remembered = h.provider->events().filter("fell-behind:");
    ASSERT_EQ(remembered.size(), 1);
    EXPECT_TRUE(remembered[0].startsWith("fell-behind:openai_whisper-base.en "));
    h.provider->release();
    std::optional<int> left;
    h.controller->stopListening();
    h.controller->finishTranscribing(10, [&](int n) { left = n; });
    ASSERT_TRUE(h.waitFor([&] { return left.has_value(); }));
    EXPECT_EQ(notices.size(), 1) << "once per session";

    ASSERT_TRUE(h.listen());
    EXPECT_TRUE(h.controller->speedNotice().isEmpty());
    h.controller->stopListening();
}

namespace {

// `count` blocks of 0.1 s, speech-level sound or silence.
QList<std::vector<float>> blocks(int count, bool speech) {
    std::vector<float> block(1600, 0.0f);
    if (speech)
        for (size_t s = 0; s < block.size(); ++s)
            block[s] = (s % 2 ? 0.1f : -0.1f);
    return QList<std::vector<float>>(count, block);
}

AnswerBank twoAnswerBank() {
    AnswerBank bank = incidentBank();
    bank.answers.append(test::answer("weakness", {"greatest weakness"}, {{"delegate"}}));
    return bank;
}

} // namespace

// Once the interviewer has spoken for a second, the words so far are looked at: a match brings
// its card up at once, and nothing else of the look remains (no line, no log entry, no hint,
// the interviewer's window untouched). The finished question matching the same answer leaves
// the card alone; a look matching the card already up does nothing.
TEST(Listening, AnEarlyLookBringsTheCardUpWhileTheQuestionGoesOn) {
    ListeningHarness h(twoAnswerBank());
    h.audio.running.processNames = {"zoom"};
    QStringList cards;
    QObject::connect(
        &*h.controller, &SessionViewModel::cardSurfaced,
        [&](const Answer& answer, const QString& via) { cards << answer.id + ":" + via; });
    ASSERT_TRUE(h.listen());
    const auto decodes = [&] { return h.provider->events().filter("decode:").size(); };

    h.provider->script({Reply::says({"So what broke in production"})});
    for (const auto& block : blocks(10, true))
        h.audio.lastCapture().push(block);
    ASSERT_TRUE(h.waitFor([&] { return cards.size() == 1; }));
    EXPECT_EQ(cards, QStringList{"incident:cue"});
    EXPECT_EQ(h.provider->events().filter("decode:").last(), "decode:16000");
    EXPECT_TRUE(h.controller->lines().isEmpty());
    EXPECT_TRUE(h.controller->themWindow().segments.isEmpty());
    EXPECT_FALSE(h.controller->noMatchHint());
    EXPECT_FALSE(h.controller->transcribing());

    // More words: looked at again, after the shortest step since a look here costs next to
    // nothing; the same card stays as it is.
    h.provider->script({Reply::says({"So what broke in production last"})});
    for (const auto& block : blocks(7, true))
        h.audio.lastCapture().push(block);
    ASSERT_TRUE(h.waitFor([&] { return decodes() == 3; }));
    EXPECT_EQ(h.provider->events().filter("decode:").last(), "decode:22400");
    QTest::qWait(50);
    EXPECT_EQ(cards, QStringList{"incident:cue"});

    // The question ends: the look into its closing silence gives its line, which is ingested
    // as ever and matches the same card; the whole utterance is not decoded again.
    h.provider->script({Reply::says({"So what broke in production last week?"})});
    for (const auto& block : blocks(4, false))
        h.audio.lastCapture().push(block);
    ASSERT_TRUE(h.waitFor([&] { return h.controller->lines().size() == 1; }));
    EXPECT_EQ(cards, QStringList{"incident:cue"});
    EXPECT_EQ(h.controller->lines().first().text, "So what broke in production last week?");
    EXPECT_EQ(h.provider->events().filter("decode:").last(), "decode:30400");
    EXPECT_EQ(decodes(), 4);
    h.controller->stopListening();

    h.log.flush();
    QStringList logged;
    for (const QByteArray& line : test::readFile(h.log.fileURL()).split('\n'))
        if (!line.isEmpty())
            logged << QJsonDocument::fromJson(line).object().value("kind").toString();
    EXPECT_EQ(logged.filter(QRegularExpression("^(line|card)$")), QStringList({"card", "line"}));
}

// With early cards off nothing is looked at while the interviewer speaks; the closing silence
// still is, since that decode is the line's. The microphone is never looked at.
TEST(Listening, NoLooksWithEarlyCardsOffNorOnTheMicrophone) {
    ListeningHarness h(twoAnswerBank(), QJsonObject{{"earlyCards", false}});
    h.audio.running.processNames = {"zoom"};
    EXPECT_FALSE(h.controller->earlyCards());
    ASSERT_TRUE(h.listen());
    const auto decodes = [&] { return h.provider->events().filter("decode:"); };
    for (const auto& block : blocks(20, true) + blocks(4, false))
        h.audio.lastCapture().push(block);
    ASSERT_TRUE(h.waitFor([&] { return h.controller->lines().size() == 1; }));

    h.controller->setEarlyCards(true);
    EXPECT_EQ(h.preferences.values.value("earlyCards"), QJsonValue(true));
    for (const auto& block : blocks(20, true) + blocks(4, false))
        h.audio.liveMic().push(block);
    ASSERT_TRUE(h.waitFor([&] { return h.controller->lines().size() == 2; }));
    EXPECT_EQ(decodes(), QStringList({"decode:8000", "decode:35200", "decode:38400"}));
    h.controller->stopListening();
}

// 0.15 s into the silence after the interviewer's words, they are looked at: the card comes up
// before the gate closes, and when the gate closes on silence alone the look's words are the
// line, with no second decode; its timing says the card came after the speech ended. Words
// that go on after the look make it out of date: the next silence is looked at again, and that
// look gives the line.
TEST(Listening, ALookIntoTheClosingSilenceBringsTheCardAndIsTheLine) {
    ListeningHarness h(twoAnswerBank());
    h.audio.running.processNames = {"zoom"};
    QStringList cards;
    QObject::connect(
        &*h.controller, &SessionViewModel::cardSurfaced,
        [&](const Answer& answer, const QString& via) { cards << answer.id + ":" + via; });
    QList<UtteranceTiming> timings;
    QObject::connect(&*h.controller, &SessionViewModel::utteranceTimed,
                     [&](const UtteranceTiming& timing) { timings << timing; });
    ASSERT_TRUE(h.listen());
    const auto decodes = [&] { return h.provider->events().filter("decode:"); };

    // 0.8 s of words, too short for a look while they go on, then 0.2 s of silence.
    h.provider->script({Reply::says({"What broke in production?"})});
    for (const auto& block : blocks(8, true) + blocks(2, false))
        h.audio.lastCapture().push(block);
    ASSERT_TRUE(h.waitFor([&] { return cards.size() == 1; }));
    EXPECT_EQ(cards, QStringList{"incident:cue"});
    EXPECT_TRUE(h.controller->lines().isEmpty()) << "the gate is still open";
    for (const auto& block : blocks(2, false))
        h.audio.lastCapture().push(block);
    ASSERT_TRUE(h.waitFor([&] { return h.controller->lines().size() == 1; }));
    EXPECT_EQ(h.controller->lines().first().text, "What broke in production?");
    EXPECT_EQ(decodes(), QStringList({"decode:8000", "decode:16000"}));
    ASSERT_TRUE(h.waitFor([&] { return timings.size() == 1; }));
    EXPECT_EQ(timings[0].text, "What broke in production?");
    EXPECT_DOUBLE_EQ(timings[0].speechEndToClose, 0.4);
    EXPECT_TRUE(timings[0].fromClosingLook);
    ASSERT_TRUE(timings[0].earlyCardLead.has_value());
    EXPECT_LT(*timings[0].earlyCardLead, 0.0) << "after the speech ended";
    EXPECT_FALSE(timings[0].matchToCard);
    EXPECT_EQ(cards.size(), 1);

    // The words go on after the look: it is dropped. (All of it short of a second: no looks
    // while the words go on.)
    h.controller->dismissCard();
    h.provider->script({Reply::says({"Tell me"}), Reply::says({"Tell me your greatest weakness"})});
    for (const auto& block : blocks(5, true) + blocks(2, false))
        h.audio.lastCapture().push(block);
    ASSERT_TRUE(h.waitFor([&] { return decodes().size() == 3; }));
    for (const auto& block : blocks(2, true) + blocks(4, false))
        h.audio.lastCapture().push(block);
    ASSERT_TRUE(h.waitFor([&] { return h.controller->lines().size() == 2; }));
    EXPECT_EQ(h.controller->lines().last().text, "Tell me your greatest weakness");
    EXPECT_EQ(decodes().mid(2), QStringList({"decode:11200", "decode:17600"}));
    EXPECT_EQ(cards, QStringList({"incident:cue", "weakness:cue"}));

    // A look still under way as the gate closes: the line waits for it rather than decoding
    // again, and the card it brings up is the look's, not the line's.
    h.controller->dismissCard();
    h.provider->script({Reply::says({"What broke in production?"})});
    h.provider->hold();
    for (const auto& block : blocks(8, true) + blocks(4, false))
        h.audio.lastCapture().push(block);
    ASSERT_TRUE(h.waitFor([&] { return decodes().size() == 5 && h.controller->transcribing(); }));
    h.provider->release();
    ASSERT_TRUE(h.waitFor([&] { return h.controller->lines().size() == 3; }));
    EXPECT_EQ(decodes().mid(4), QStringList{"decode:16000"});
    EXPECT_EQ(cards, QStringList({"incident:cue", "weakness:cue", "incident:cue"}));
    ASSERT_TRUE(h.waitFor([&] { return timings.size() == 3; }));
    EXPECT_TRUE(timings[2].earlyCardLead.has_value());
    EXPECT_FALSE(timings[2].matchToCard);
    h.controller->stopListening();
}
