// Question to card with each speech engine: flite's spoken questions are fed in real time, in
// 20 ms blocks read from their files, through the controller's own call-audio gate,
// transcription queue and matching (no sound server), and the time from each question's last
// audible sample to its card is reported at the median and 95th percentile, early cards off
// and on. With early cards on, a question whose cue ends at least 1.5 s before it does should
// bring its card up before its last word.
//
// PocketSphinx decodes the real audio. The Whisper models run with random weights of their
// real dimensions and a fixed 16 tokens per decode in one pass (no fallbacks to higher
// temperatures, which random weights would always take), so their cost is the real one but their
// text means nothing: they answer with the question's words spoken by the end of the audio
// they were given (each word's end taken from flite speaking the question up to it), as a
// Whisper model that hears every word would.
//
//     bench_question_to_card [rounds] [engine…]   engines: pocketsphinx-en-us tiny.en base.en
//                                                 small.en large-v3-turbo (all by default)
#include "FliteQuestions.h"
#include "Percentile.h"
#include "WhisperStandIn.h"
#include "core/EventLoopScheduler.h"
#include "records/SessionLog.h"
#include "session/FakeAudio.h"
#include "session/FakePreferences.h"
#include "session/SessionViewModel.h"
#include "speech/FliteVoice.h"
#include "speech/pocketsphinx/PocketSphinxBackend.h"
#include "speech/pocketsphinx/PocketSphinxRecognizer.h"
#include "speech/whisper/SyntheticModel.h"
#include "speech/whisper/WhisperRecognizer.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>

#include <time.h>

using namespace quillet;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t kBlock = 320;     // 20 ms at 16 kHz
constexpr double kLeadSilence = 0.5;    // before each question: more than the gate's pre-roll
constexpr double kTrailSilence = 1.2;   // after it: the gate closes, the queue drains
constexpr double kEarlyCueMargin = 1.5; // a cue ending this long before the question does

using bench::kQuestions;
using bench::processCpuSeconds;
using bench::QuestionText;

std::vector<float> silence(double seconds) {
    return std::vector<float>(std::size_t(seconds * 16000), 0.0f);
}

QStringList wordsOf(const QString& text) {
    return text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// A word as the cue names it: lower case, no punctuation.
QString bare(QString word) {
    word.removeIf([](QChar c) { return !c.isLetterOrNumber(); });
    return word.toLower();
}

// One question as fed: lead silence, the spoken question, trailing silence; where each word
// ends, where the cue ends, and where the gate's utterance will start in the stream.
struct Question {
    QString id;
    QStringList words;
    std::vector<double> wordEnds; // seconds from the start of the spoken file
    double speechEnd = 0;         // the last audible sample, seconds from the file's start
    double cueEnd = 0;
    std::vector<float> stream;
    std::int64_t utteranceStart = 0; // samples into the stream
};

std::optional<Question> prepare(const QuestionText& text, int index, const QString& folder) {
    Question q;
    q.id = QStringLiteral("q%1").arg(index);
    q.words = wordsOf(QString::fromLatin1(text.spoken));
    const QString path = folder + QStringLiteral("/%1.wav").arg(q.id);
    if (auto error = test::FliteVoice::speak(QString::fromLatin1(text.spoken), path)) {
        std::fprintf(stderr, "%s\n", error->toUtf8().constData());
        return std::nullopt;
    }
    const std::vector<float> samples = test::FliteVoice::samples16k(path);
    q.speechEnd = test::FliteVoice::lastAudibleSecond(samples);
    for (qsizetype k = 1; k <= q.words.size(); ++k) {
        const QString prefixPath = folder + QStringLiteral("/%1-%2.wav").arg(q.id).arg(k);
        const QString prefix = q.words.mid(0, k).join(QLatin1Char(' '));
        if (test::FliteVoice::speak(prefix, prefixPath))
            return std::nullopt;
        q.wordEnds.push_back(std::min(q.speechEnd, test::FliteVoice::lastAudibleSecond(
                                                       test::FliteVoice::samples16k(prefixPath))));
    }
    const QStringList cue = wordsOf(QString::fromLatin1(text.cue));
    for (qsizetype k = 0; k + cue.size() <= q.words.size(); ++k) {
        bool matches = true;
        for (qsizetype w = 0; w < cue.size(); ++w)
            matches = matches && bare(q.words[k + w]) == cue[w];
        if (matches)
            q.cueEnd = q.wordEnds[std::size_t(k + cue.size() - 1)];
    }
    q.stream = silence(kLeadSilence);
    q.stream.insert(q.stream.end(), samples.begin(), samples.end());
    const std::vector<float> tail = silence(kTrailSilence);
    q.stream.insert(q.stream.end(), tail.begin(), tail.end());
    // Where the controller's gate (at its default tuning) will open its utterance.
    VADGate gate;
    for (std::size_t at = 0; at < q.stream.size(); at += kBlock) {
        gate.process(std::span(q.stream).subspan(at, std::min(kBlock, q.stream.size() - at)));
        if (gate.bufferedSamples() > 0) {
            q.utteranceStart = std::int64_t(at + kBlock) - std::int64_t(gate.bufferedSamples());
            break;
        }
    }
    return q;
}

// The question being fed, for the Whisper stand-in's words.
struct Script {
    std::mutex mutex;
    const Question* current = nullptr;

    QStringList heard(std::size_t samples) {
        std::lock_guard lock(mutex);
        if (!current)
            return {}; // the warm-up
        const double heardTo =
            double(current->utteranceStart + std::int64_t(samples)) / 16000 - kLeadSilence;
        QStringList words;
        for (std::size_t i = 0; i < current->wordEnds.size(); ++i)
            if (current->wordEnds[i] <= heardTo)
                words << current->words[qsizetype(i)];
        return {words.join(QLatin1Char(' '))};
    }
};

// The recognizer under test: PocketSphinx on the real audio, or a Whisper model of the engine's
// real dimensions that takes its real time and answers with the words heard so far.
std::unique_ptr<Recognizer> recognizerFor(const QString& engine, Script& script) {
    if (engine == QLatin1String(pocketsphinx::PocketSphinxBackend::kModelIdentifier))
        return std::make_unique<pocketsphinx::PocketSphinxRecognizer>(
            pocketsphinx::PocketSphinxBackend::installedModelFolder());
    const auto dimensions =
        whisper::SyntheticModel::dimensionsOf(ModelCatalog::canonicalIdentifier(engine));
    if (!dimensions)
        throw SpeechError(QStringLiteral("no model ") + engine);
    return std::make_unique<bench::WhisperStandIn>(
        std::make_unique<whisper::WhisperRecognizer>(whisper::WhisperRecognizer::FromMemory{},
                                                     whisper::SyntheticModel::bytes(*dimensions),
                                                     bench::standInTuning()),
        [&script](std::span<const float> samples) { return script.heard(samples.size()); });
}

struct Outcome {
    std::vector<double> toCard; // seconds from the last audible sample to the card
    // Where the questions' time went once the gate heard their end: its wait for silence, the
    // wait in the queue, the decode.
    std::vector<double> gate, queue, decode;
    // Processor time of the whole process (all of Quillet's threads) while the interviewer
    // speaks, from the first audible sample to the last, and over each whole question with its
    // silences, against the wall time of the same stretches.
    double cpuSpeaking = 0, wallSpeaking = 0, cpuQuestion = 0, wallQuestion = 0;
    int missed = 0;        // no card, or the wrong one
    int eligible = 0;      // cues ending early enough for an early card
    int earlyEligible = 0; // of those, cards before the last audible sample
};

// One listening session over every question, `rounds` times.
std::optional<Outcome> run(const QString& engine, bool earlyCards,
                           const std::vector<Question>& questions, int rounds) {
    QTemporaryDir home;
    Script script;
    EventLoopScheduler scheduler;
    test::FakePreferences preferences(QJsonObject{{"earlyCards", earlyCards}});
    test::FakeAudioSystem audio;
    audio.running.processNames = {"zoom"};
    SessionLog log(home.filePath(QStringLiteral("logs")), [&] { return scheduler.now(); });
    AnswerBank bank;
    for (std::size_t i = 0; i < questions.size(); ++i)
        bank.answers.append(Answer{questions[i].id,
                                   QStringLiteral("Question"),
                                   {QString::fromLatin1(kQuestions[i].cue)},
                                   {{QStringLiteral("A beat"), {QStringLiteral("beat")}}}});
    SessionServices services;
    services.scheduler = &scheduler;
    services.preferences = &preferences;
    services.bankSources = {home.filePath(QStringLiteral("bank.json")), {}};
    services.audio = &audio;
    services.recognizers = std::make_shared<bench::StandInProvider>(
        [engine, &script] { return recognizerFor(engine, script); });
    services.modelsDirectory = home.filePath(QStringLiteral("models"));
    services.model = home.filePath(QStringLiteral("model.bin"));
    QFile(services.model).open(QIODevice::WriteOnly); // a path that exists: loaded as it is
    services.debriefFolders = {home.filePath(QStringLiteral("logs")),
                               home.filePath(QStringLiteral("debriefs"))};
    SessionViewModel controller(bank, &log, home.filePath(QStringLiteral("banks")),
                                std::move(services));
    controller.setDebriefEnabled(false);
    controller.startListening();
    if (!QTest::qWaitFor([&] { return controller.status().kind == Status::Kind::listening; },
                         120000)) {
        std::fprintf(stderr, "%s: listening did not start: %s\n", engine.toUtf8().constData(),
                     controller.status().message.toUtf8().constData());
        return std::nullopt;
    }

    Outcome outcome;
    std::optional<Clock::time_point> cardAt;
    const Question* asked = nullptr;
    QObject::connect(&controller, &SessionViewModel::cardSurfaced, [&](const Answer& answer) {
        if (asked && answer.id == asked->id && !cardAt)
            cardAt = Clock::now();
    });
    QObject::connect(&controller, &SessionViewModel::utteranceTimed,
                     [&](const UtteranceTiming& timing) {
                         if (timing.who != Speaker::them)
                             return;
                         outcome.gate.push_back(timing.speechEndToClose);
                         outcome.queue.push_back(timing.queueWait);
                         outcome.decode.push_back(timing.decode);
                     });
    for (int round = 0; round < rounds; ++round) {
        for (const Question& question : questions) {
            controller.dismissCard();
            cardAt.reset();
            asked = &question;
            {
                std::lock_guard lock(script.mutex);
                script.current = &question;
            }
            const Clock::time_point start = Clock::now();
            const double cpuAtStart = processCpuSeconds();
            std::atomic<bool> fed = false;
            const auto speechStartSample = std::size_t(kLeadSilence * 16000);
            const auto speechEndSample = std::size_t((kLeadSilence + question.speechEnd) * 16000);
            double cpuAtSpeechStart = 0, cpuAtSpeechEnd = 0;
            // The call capture's thread: blocks at the pace they were spoken.
            std::thread feeder([&] {
                for (std::size_t at = 0; at < question.stream.size(); at += kBlock) {
                    std::this_thread::sleep_until(
                        start + std::chrono::microseconds(std::int64_t(at) * 1000000 / 16000));
                    if (at <= speechStartSample && speechStartSample < at + kBlock)
                        cpuAtSpeechStart = processCpuSeconds();
                    if (at <= speechEndSample && speechEndSample < at + kBlock)
                        cpuAtSpeechEnd = processCpuSeconds();
                    const auto end = question.stream.begin() +
                                     std::ptrdiff_t(std::min(at + kBlock, question.stream.size()));
                    audio.lastCapture().push(
                        std::vector<float>(question.stream.begin() + std::ptrdiff_t(at), end));
                }
                fed = true;
            });
            const bool allFed = QTest::qWaitFor([&] { return fed.load(); }, 60000);
            feeder.join();
            outcome.cpuSpeaking += cpuAtSpeechEnd - cpuAtSpeechStart;
            outcome.wallSpeaking += question.speechEnd;
            outcome.cpuQuestion += processCpuSeconds() - cpuAtStart;
            outcome.wallQuestion += std::chrono::duration<double>(Clock::now() - start).count();
            // Settled: the card is up and the question's own line has been decoded.
            if (!allFed || !QTest::qWaitFor(
                               [&] {
                                   return cardAt && !controller.transcribing() &&
                                          controller.transcriptionBacklog() == 0;
                               },
                               30000))
                std::fprintf(stderr, "%s: %s did not settle\n", engine.toUtf8().constData(),
                             question.id.toUtf8().constData());
            const Clock::time_point speechEnd =
                start + std::chrono::duration_cast<Clock::duration>(
                            std::chrono::duration<double>(kLeadSilence + question.speechEnd));
            const bool eligible = question.speechEnd - question.cueEnd >= kEarlyCueMargin;
            outcome.eligible += eligible ? 1 : 0;
            if (!cardAt) {
                ++outcome.missed;
                continue;
            }
            const double toCard = std::chrono::duration<double>(*cardAt - speechEnd).count();
            outcome.toCard.push_back(toCard);
            outcome.earlyEligible += eligible && toCard < 0 ? 1 : 0;
        }
    }
    controller.stopListening();
    return outcome;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
    QStringList engines;
    for (int i = 2; i < argc; ++i)
        engines << QString::fromLocal8Bit(argv[i]);
    if (engines.isEmpty())
        engines = {QStringLiteral("pocketsphinx-en-us"), QStringLiteral("tiny.en"),
                   QStringLiteral("base.en"), QStringLiteral("small.en"),
                   QStringLiteral("large-v3-turbo")};

    QTemporaryDir speech;
    std::vector<Question> questions;
    for (const QuestionText& text : kQuestions) {
        std::optional<Question> question = prepare(text, int(questions.size()), speech.path());
        if (!question) {
            std::fprintf(stderr, "flite could not speak the questions\n");
            return 1;
        }
        questions.push_back(std::move(*question));
    }
    std::printf("question to card: %zu flite questions x %d round(s), %d cores, whisper "
                "threads %d; seconds from the last audible sample (negative: before it)\n",
                questions.size(), rounds, QThread::idealThreadCount(),
                whisper::Tuning{}.threadCount());
    for (const Question& q : questions)
        std::printf("  %s: speech %.2f s, cue ends %.2f s before the end\n", q.id.toUtf8().data(),
                    q.speechEnd, q.speechEnd - q.cueEnd);
    std::printf("%-20s %-6s %6s %7s %7s %7s  %-7s %-13s %-14s %-13s %s\n", "engine", "early",
                "cards", "p50", "p95", "worst", "early", "gate p50/95", "queue p50/95",
                "decode p50/95", "cpu speaking/question");
    std::printf("%-43s  %s\n", "",
                "(early: cards before the end / cues ending 1.5 s before it; cpu: % of one core "
                "while the interviewer speaks / over whole questions with their silences)");
    int failures = 0;
    for (const QString& engine : engines) {
        for (const bool early : {false, true}) {
            const std::optional<Outcome> outcome = run(engine, early, questions, rounds);
            if (!outcome || outcome->toCard.empty()) {
                std::printf("%-20s %-6s no cards\n", engine.toUtf8().constData(),
                            early ? "on" : "off");
                ++failures;
                continue;
            }
            const auto spread = [](const std::vector<double>& values) {
                return values.empty() ? QByteArray("-")
                                      : QByteArray::number(percentile(values, 0.5), 'f', 3) + "/" +
                                            QByteArray::number(percentile(values, 0.95), 'f', 3);
            };
            std::printf("%-20s %-6s %3zu/%-2zu %7.3f %7.3f %7.3f  %d/%-5d %-13s %-14s %-13s %.0f "
                        "%%/%.0f %%\n",
                        engine.toUtf8().constData(), early ? "on" : "off", outcome->toCard.size(),
                        outcome->toCard.size() + std::size_t(outcome->missed),
                        percentile(outcome->toCard, 0.5), percentile(outcome->toCard, 0.95),
                        percentile(outcome->toCard, 1.0), early ? outcome->earlyEligible : 0,
                        outcome->eligible, spread(outcome->gate).constData(),
                        spread(outcome->queue).constData(), spread(outcome->decode).constData(),
                        100 * outcome->cpuSpeaking / std::max(1e-9, outcome->wallSpeaking),
                        100 * outcome->cpuQuestion / std::max(1e-9, outcome->wallQuestion));
            std::fflush(stdout);
        }
    }
    return failures == 0 ? 0 : 1;
}
