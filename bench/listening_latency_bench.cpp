// Question to card: how long after the interviewer's last word the card appears, through the
// real sound server, captures, gate and transcription queue. The recognizer is scripted, so
// this measures the pipeline itself; add a model's decode time (bench_speech) for the whole.
//
// The end of speech is taken as the moment the player was started plus the time of the spoken
// file's last audible sample; the card's moment is the controller's activeAnswer change. The
// scripted recognizer answers the question for every utterance, so a question the gate cut in
// two would show as an early card (a negative or tiny figure): the spoken sentence has no pause
// as long as the trailing silence.
#include "Percentile.h"
#include "audio/PrivatePulseServer.h"
#include "audio/pulse/PulseAudioSystem.h"
#include "core/EventLoopScheduler.h"
#include "core/JsonPreferencesStore.h"
#include "records/SessionLog.h"
#include "session/SessionViewModel.h"
#include "speech/ScriptedRecognizer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

using namespace quillet;

namespace {

// When the last audible sample of the spoken file plays, in seconds from its start (the file
// ends with silence of its own, which is not speech).
double lastSpeechSecond(const QString& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.toUtf8().constData(), SFM_READ, &info);
    if (!file)
        return 0;
    std::vector<float> samples(size_t(info.frames) * size_t(info.channels));
    sf_readf_float(file, samples.data(), info.frames);
    sf_close(file);
    size_t last = 0;
    for (size_t i = 0; i < samples.size(); ++i)
        if (std::abs(samples[i]) > 0.01f)
            last = i / size_t(info.channels);
    return double(last) / info.samplerate;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 20;
    QTemporaryDir home;
    test::PrivatePulseServer server;
    if (!server.ok()) {
        std::fprintf(stderr, "no private sound server: %s\n", server.error().toUtf8().constData());
        return 1;
    }
    const QString questionText = QStringLiteral("Tell me about a production outage you handled.");
    const test::PrivatePulseServer::Identity zoom{"ZOOM VoiceEngine", "zoom"};
    const QString question = server.speech(questionText);
    const double speechSeconds = lastSpeechSecond(question);
    const auto call = server.play(server.silence(600), zoom);
    server.waitForPlaybackStreams(1);

    EventLoopScheduler scheduler;
    JsonPreferencesStore preferences(home.filePath(QStringLiteral("preferences.json")));
    pulse::PulseAudioSystem audio;
    auto provider = std::make_shared<test::ScriptedProvider>();
    std::vector<test::ScriptedProvider::Reply> replies(
        size_t(rounds) * 4, test::ScriptedProvider::Reply::says({questionText}));
    provider->script(replies);
    SessionLog log(home.filePath(QStringLiteral("logs")), [&] { return scheduler.now(); });
    AnswerBank bank;
    bank.answers = {
        {"incident", "Outage?", {"production outage"}, {{"Rolled back", {"rolled back"}}}}};
    SessionServices services;
    services.scheduler = &scheduler;
    services.preferences = &preferences;
    services.bankSources = {home.filePath(QStringLiteral("bank.json")), {}};
    services.audio = &audio;
    services.recognizers = provider;
    services.modelsDirectory = home.filePath(QStringLiteral("models"));
    SessionViewModel controller(bank, &log, home.filePath(QStringLiteral("banks")),
                                std::move(services));
    controller.setDebriefEnabled(false);
    // Every scripted decode answers the question, so a look at the question while it is still
    // spoken would bring the card up early: this measures the way from the end of speech.
    controller.setEarlyCards(false);

    controller.startListening();
    if (!QTest::qWaitFor([&] { return controller.status().kind == Status::Kind::listening; },
                         20000)) {
        std::fprintf(stderr, "listening did not start: %s\n",
                     controller.status().message.toUtf8().constData());
        return 1;
    }

    QElapsedTimer clock;
    clock.start();
    qint64 cardAt = -1;
    QObject::connect(&controller, &SessionViewModel::activeAnswerChanged, [&] {
        if (controller.activeAnswer())
            cardAt = clock.nsecsElapsed();
    });
    std::vector<double> latencies;
    for (int round = 0; round < rounds; ++round) {
        controller.dismissCard();
        QTest::qWait(300);
        cardAt = -1;
        const qint64 started = clock.nsecsElapsed();
        const auto player = server.play(question, zoom);
        const double speechEnd = double(started) / 1e9 + speechSeconds;
        if (!QTest::qWaitFor([&] { return cardAt >= 0; }, 20000)) {
            std::fprintf(stderr, "round %d: no card\n", round);
            continue;
        }
        latencies.push_back(double(cardAt) / 1e9 - speechEnd);
        if (!QTest::qWaitFor(
                [&] { return !controller.transcribing() && server.playbackStreamCount() == 1; },
                20000))
            std::fprintf(stderr, "round %d: the queue did not settle\n", round);
    }
    controller.stopListening();
    if (latencies.empty())
        return 1;
    std::printf(
        "question to card over %zu questions (speech %.2f s, trailing silence %.2f s, %d cores):\n",
        latencies.size(), speechSeconds, controller.vadTrailingSilence(),
        QThread::idealThreadCount());
    std::printf("  median %.0f ms, 95th percentile %.0f ms, worst %.0f ms\n",
                percentile(latencies, 0.5) * 1e3, percentile(latencies, 0.95) * 1e3,
                percentile(latencies, 1.0) * 1e3);
    return 0;
}
