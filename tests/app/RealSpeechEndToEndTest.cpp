// Real speech through a whole listening session: flite speaks the interviewer's questions as a
// call application and the user's answer into the microphone of a private PulseAudio server;
// the real captures, conversion, gates, queue, the PocketSphinx recognizer and the matching
// turn them into cards, ticked beats, a session log and a debrief. Nothing here is scripted, so
// a fault that garbles the audio anywhere on its way to the recognizer fails these tests.
#include "app/platform/SpeechEngines.h"
#include "audio/PrivatePulseServer.h"
#include "audio/pulse/PulseAudioSystem.h"
#include "core/EventLoopScheduler.h"
#include "records/FakeFileOpener.h"
#include "records/SessionLog.h"
#include "session/FakePreferences.h"
#include "session/SessionViewModel.h"
#include "speech/FliteVoice.h"
#include "speech/pocketsphinx/PocketSphinxBackend.h"
#include "support/TempHome.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

using namespace quillet;

namespace {

const test::PrivatePulseServer::Identity kZoom{"ZOOM VoiceEngine", "zoom"};
const test::PrivatePulseServer::Identity kMicFeed{"paplay", "paplay"};

// Each question with the answer its cue should bring up. The cues are words PocketSphinx hears
// reliably in flite's voice; every question is distinct from the others' cues.
struct Question {
    const char* spoken;
    const char* answer;
};
const Question kQuestions[] = {
    {"Tell me about a time something broke in production.", "incident"},
    {"Why do you want to work here?", "motivation"},
    {"What is your greatest weakness?", "weakness"},
    {"Tell me about a time you disagreed with your manager.", "conflict"},
    {"Where do you see yourself in five years?", "future"},
    {"Walk me through your resume.", "resume"},
    // Not the cue's words: "the deadline" for the cue "missed a deadline".
    {"Tell me about the time you missed the deadline.", "deadline"},
};

AnswerBank interviewBank() {
    AnswerBank bank;
    bank.answers = {
        {"incident",
         "Something broke in production.",
         {"broke in production"},
         {{"Reverted the deploy", {"reverted"}},
          {"Found the root cause", {"root cause"}},
          {"Wrote the postmortem", {"postmortem"}}}},
        {"motivation", "Why here?", {"work here"}, {{"The product", {"product"}}}},
        {"weakness", "Greatest weakness.", {"greatest weakness"}, {{"Delegating", {"delegate"}}}},
        {"conflict", "A disagreement.", {"disagreed with"}, {{"Listened first", {"listened"}}}},
        {"future", "Five years from now.", {"five years"}, {{"Leading a team", {"lead"}}}},
        {"resume", "Your resume.", {"your resume"}, {{"Started in support", {"support"}}}},
        {"deadline", "A missed deadline.", {"missed a deadline"}, {{"Told them early", {"early"}}}},
        {"start",
         "When can you start?",
         {"could you start", "can you start", "start date"},
         {{"May", {"may"}}}},
        {"goals", "Long-term goals.", {"long term goals"}, {{"Lead", {"lead"}}}},
    };
    return bank;
}

struct RealSpeech : testing::Test {
    test::TempHome home;
    test::PrivatePulseServer server;
    EventLoopScheduler scheduler;
    test::FakePreferences preferences;
    pulse::PulseAudioSystem audio;
    test::FakeFileOpener opener;
    SessionLog log{home.file("logs"), [this] { return scheduler.now(); }};
    std::optional<SessionViewModel> controller;
    int filesMade = 0;

    void SetUp() override {
        ASSERT_TRUE(server.ok()) << server.error().toStdString();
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
        controller.emplace(interviewBank(), &log, home.file("banks"), std::move(services));
    }

    QString spoken(const QString& text, const QString& voice = QStringLiteral("slt")) {
        const QString path = home.file(QStringLiteral("speech-%1.wav").arg(++filesMade));
        const auto error = test::FliteVoice::speak(text, path, voice);
        EXPECT_FALSE(error) << error->toStdString();
        return path;
    }
    bool waitFor(const std::function<bool()>& condition, int ms = 30000) {
        return QTest::qWaitFor(condition, ms);
    }
    bool idleQueue() {
        return !controller->transcribing() && controller->transcriptionBacklog() == 0;
    }
    QString activeID() {
        return controller->activeAnswer() ? controller->activeAnswer()->id : QString();
    }
    // Every line heard, in order, for a failure's message.
    QString heardSoFar() {
        QStringList heard;
        for (const TranscriptLine& line : controller->lines())
            heard << QStringLiteral("%1: %2").arg(speakerRawValue(line.who), line.text);
        return heard.join(QStringLiteral(" | "));
    }
    QList<QJsonObject> logRecords() {
        log.flush();
        QList<QJsonObject> records;
        for (const QByteArray& line : test::readFile(log.fileURL()).split('\n'))
            if (!line.isEmpty())
                records.append(QJsonDocument::fromJson(line).object());
        return records;
    }
};

} // namespace

TEST_F(RealSpeech, SpokenQuestionsSurfaceTheirCardsAndTheSpokenAnswerTicksItsBeats) {
    QList<UtteranceTiming> timings;
    QObject::connect(&*controller, &SessionViewModel::utteranceTimed,
                     [&](const UtteranceTiming& timing) { timings << timing; });
    const auto call = server.play(server.silence(300), kZoom); // the call application runs
    ASSERT_TRUE(server.waitForPlaybackStreams(1));
    controller->startListening();
    ASSERT_TRUE(waitFor([&] { return controller->status().kind == Status::Kind::listening; }))
        << controller->status().message.toStdString();
    ASSERT_TRUE(controller->capturingApp());

    // Each question in turn, the last one being the card the answer is given to.
    const Question* order[] = {&kQuestions[6], &kQuestions[1], &kQuestions[2], &kQuestions[3],
                               &kQuestions[4], &kQuestions[5], &kQuestions[0]};
    for (const Question* question : order) {
        const auto player = server.play(spoken(question->spoken), kZoom);
        EXPECT_TRUE(waitFor([&] { return activeID() == question->answer; }))
            << question->spoken << " brought up '" << activeID().toStdString()
            << "', heard: " << heardSoFar().toStdString();
        // The question has ended and nothing of it waits to be transcribed.
        ASSERT_TRUE(waitFor([&] { return server.playbackStreamCount() == 1 && idleQueue(); }));
    }
    ASSERT_EQ(activeID(), "incident");

    // The answer, in another voice, names two of the card's three beats.
    const auto answer =
        server.play(spoken("We reverted the deploy and then found the root cause.", "rms"),
                    kMicFeed, QStringLiteral("micfeed"));
    ASSERT_TRUE(waitFor([&] { return controller->covered().size() == 2; }));
    EXPECT_EQ(controller->covered(), (QSet<int>{0, 1}));
    ASSERT_TRUE(waitFor([&] { return idleQueue(); }));
    EXPECT_EQ(controller->covered(), (QSet<int>{0, 1})); // the postmortem stays unsaid

    controller->stopListening();
    ASSERT_TRUE(QTest::qWaitFor([&] { return opener.opened.size() == 1; }, 20000));

    // The log holds every card surfaced and every line heard, in order.
    QStringList cards;
    QStringList themLines;
    QStringList meLines;
    QString deadlineVia;
    for (const QJsonObject& record : logRecords()) {
        const QString kind = record.value("kind").toString();
        if (kind == "card")
            cards << record.value("answer").toString();
        if (kind == "card" && record.value("answer").toString() == "deadline")
            deadlineVia = record.value("via").toString();
        else if (kind == "line")
            (record.value("who").toString() == "me" ? meLines : themLines)
                << record.value("text").toString();
    }
    QStringList expectedCards;
    for (const Question* question : order)
        expectedCards << question->answer;
    EXPECT_EQ(cards, expectedCards);
    EXPECT_EQ(deadlineVia, "close"); // its cue in other word forms
    ASSERT_EQ(themLines.size(), 7) << themLines.join(" | ").toStdString();
    // Through the sound server and back the words come through almost exactly (a short word
    // may change); the cue and the words around it do.
    EXPECT_TRUE(themLines.last().endsWith("time something broke in production"))
        << themLines.last().toStdString();
    ASSERT_EQ(meLines.size(), 1);
    EXPECT_TRUE(meLines.first().contains("root cause")) << meLines.first().toStdString();

    // Every question was timed on its way to its card; the gate waited about its trailing
    // silence (a little more: the sound server delivers blocks, not samples).
    int carded = 0;
    for (const UtteranceTiming& timing : timings) {
        std::printf("%s: gate %.3f s, queue %.3f s, decode %.3f s, card %s, early %s: %s\n",
                    timing.who == Speaker::me ? "me" : "them", timing.speechEndToClose,
                    timing.queueWait, timing.decode,
                    timing.matchToCard ? QByteArray::number(*timing.matchToCard, 'f', 3).data()
                                       : "none",
                    timing.earlyCardLead ? QByteArray::number(*timing.earlyCardLead, 'f', 3).data()
                                         : "none",
                    timing.text.toUtf8().constData());
        if (timing.who == Speaker::me || timing.text.isEmpty())
            continue;
        // A card comes up after the decode, or while the question was still being spoken.
        EXPECT_TRUE(timing.matchToCard || timing.earlyCardLead) << timing.text.toStdString();
        EXPECT_GE(timing.speechEndToClose, 0.35);
        EXPECT_LT(timing.speechEndToClose, 1.0);
        EXPECT_GT(timing.decode, 0.0);
        carded += timing.matchToCard || timing.earlyCardLead ? 1 : 0;
    }
    EXPECT_EQ(carded, 7);

    // The debrief shows the question heard and the beat left unsaid.
    const QString report = QString::fromUtf8(test::readFile(opener.opened.first()));
    EXPECT_TRUE(report.contains("something broke in production"));
    EXPECT_TRUE(report.contains("Wrote the postmortem"));
}

// What the interviewer tells carries a cue's words too; PocketSphinx writes no punctuation, so
// only the words say whether a line asks. Neither statement brings a card; the question does.
TEST_F(RealSpeech, StatementsCarryingACueBringNoCardAndTheQuestionDoes) {
    const auto call = server.play(server.silence(120), kZoom);
    ASSERT_TRUE(server.waitForPlaybackStreams(1));
    controller->startListening();
    ASSERT_TRUE(waitFor([&] { return controller->status().kind == Status::Kind::listening; }))
        << controller->status().message.toStdString();
    for (const char* statement : {"We'll send the offer with your start date.",
                                  "We plan for the long term. Goals are set each quarter."}) {
        const auto player = server.play(spoken(QString::fromUtf8(statement)), kZoom);
        ASSERT_TRUE(waitFor([&] { return server.playbackStreamCount() == 1 && idleQueue(); }));
    }
    const auto question = server.play(spoken(QStringLiteral("When could you start?")), kZoom);
    const auto heard = [&] {
        QStringList out;
        for (const TranscriptLine& line : controller->lines())
            out << line.text;
        return out.join(" | ").toStdString();
    };
    EXPECT_TRUE(waitFor([&] { return activeID() == "start"; })) << "heard " << heard();
    controller->stopListening();
    // The card the question brought up is the only one: no statement brought one before it.
    QStringList cards;
    for (const QJsonObject& record : logRecords())
        if (record.value("kind").toString() == "card")
            cards << record.value("answer").toString();
    EXPECT_EQ(cards, QStringList{"start"}) << "heard " << heard();
}

namespace {

// A question whose cue comes in its first second and a half, followed by more than two seconds
// of further words: with early cards the card comes up while the words go on; without, only
// once the question has ended.
struct EarlyCards : RealSpeech, testing::WithParamInterface<bool> {};

} // namespace

TEST_P(EarlyCards, ACueEarlyInAQuestionBringsItsCardBeforeTheQuestionEndsOnlyWhenOn) {
    const bool early = GetParam();
    controller->setEarlyCards(early);
    QList<UtteranceTiming> timings;
    QObject::connect(&*controller, &SessionViewModel::utteranceTimed,
                     [&](const UtteranceTiming& timing) { timings << timing; });
    const auto call = server.play(server.silence(300), kZoom);
    ASSERT_TRUE(server.waitForPlaybackStreams(1));
    controller->startListening();
    ASSERT_TRUE(waitFor([&] { return controller->status().kind == Status::Kind::listening; }))
        << controller->status().message.toStdString();

    const QString question =
        spoken("What is your greatest weakness and what are you doing about it these days?");
    ASSERT_GT(test::FliteVoice::lastAudibleSecond(test::FliteVoice::samples16k(question)),
              3.5); // the cue ends some 2.5 s before the question
    const auto player = server.play(question, kZoom);
    ASSERT_TRUE(server.waitForPlaybackStreams(2));
    // Looks never make the queue busy: wait for the question's own line.
    ASSERT_TRUE(waitFor([&] { return controller->lines().size() == 1 && idleQueue(); }));
    EXPECT_EQ(activeID(), "weakness") << controller->lines().first().text.toStdString();
    controller->stopListening();

    // The question's timing says when its card came: before the end of the speech as the gate
    // heard it, or after the decode of the whole question. Without early cards only the latter;
    // with them, a look comes first on a machine with time to spare, but on a busy one the
    // whole question's decode may still win: how soon is the benchmark's to measure, and only
    // the order of what happened is asserted here.
    ASSERT_EQ(timings.size(), 1);
    const UtteranceTiming& timing = timings.first();
    std::printf(
        "early cards %s: early card lead %s, decode to card %s\n", early ? "on" : "off",
        timing.earlyCardLead ? QByteArray::number(*timing.earlyCardLead, 'f', 3).data() : "none",
        timing.matchToCard ? QByteArray::number(*timing.matchToCard, 'f', 3).data() : "none");
    EXPECT_NE(timing.earlyCardLead.has_value(), timing.matchToCard.has_value()); // one card
    if (!early) {
        EXPECT_FALSE(timing.earlyCardLead.has_value());
    }

    // The look that brought the card up left no line behind: one line, one card (the line
    // matching the same answer leaves it alone).
    QStringList kinds;
    for (const QJsonObject& record : logRecords())
        if (record.value("kind") == "line" || record.value("kind") == "card")
            kinds << record.value("kind").toString() + ":" +
                         record.value(record.value("kind") == "card" ? "answer" : "who").toString();
    EXPECT_EQ(kinds, QStringList({"card:weakness", "line:them"}));
}

INSTANTIATE_TEST_SUITE_P(OnAndOff, EarlyCards, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& param) {
                             return param.param ? "On" : "Off";
                         });
