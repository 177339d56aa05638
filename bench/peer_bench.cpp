// Quillet beside a streaming decoder, on the same flite questions through the same private
// PulseAudio server and the same random-weight tiny.en model (real dimensions, 8-bit weights,
// 16 tokens a decode, no temperature fallbacks: a real model on clear speech decodes once).
//
// The peer is whisper.cpp's own streaming example, built by scripts/bench-peer from the pinned
// source: it captures the default sound server's monitor through SDL2 and decodes the last
// `--length` of audio every `--step`, printing each result over the previous one. Its text for
// a question is the first result whose step took its audio after the question's last audible
// sample. When that step took its audio is not printed; it is worked out from the steps' rhythm
// (a step takes its audio `--step` after the previous one, or at once when the previous decode
// ran longer), counted from "[Start speaking]". The sound server's own delay is left out of
// that, which favours the peer by up to a step.
//
// Quillet runs its own listening pipeline on the call application's stream: the gate, the look
// into the closing silence, the queue, matching. Its Whisper model has the same random weights
// and so no words of its own: it answers with the question once the audio it was given ends in
// silence (and with a word that matches nothing before), as a model that hears every word would.
//
// Both are timed from each question's last audible sample (the player's start plus the file's
// last audible second) to the text, and Quillet to the card too. The processor time of each
// process over the whole run, against its wall time, is its share of one core.
//
//     bench_peer <whisper-stream> [rounds] [peer arguments…]
#include "FliteQuestions.h"
#include "Percentile.h"
#include "audio/PrivatePulseServer.h"
#include "audio/VADGate.h"
#include "audio/pulse/PulseAudioSystem.h"
#include "core/EventLoopScheduler.h"
#include "core/JsonPreferencesStore.h"
#include "records/SessionLog.h"
#include "session/SessionViewModel.h"
#include "speech/FliteVoice.h"
#include "speech/whisper/SyntheticModel.h"
#include "speech/whisper/WhisperRecognizer.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

using namespace quillet;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double kGapSeconds = 2.5; // after each question: both have long settled

const QStringList kDefaultPeerArguments{"--step", "500", "--length", "5000", "--keep", "200", "-ac",
                                        "256",    "-t",  "2",        "-mt",  "16",     "-nf"};

double processCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Another process's processor time so far, user and system, from /proc.
double cpuSecondsOf(pid_t pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    // Fields 14 and 15 of the line; the list starts at field 3.
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

struct Question {
    QString text;
    QString cue;
    QString file;
    double speechEnd = 0; // seconds into the file
};

// The question being asked, for Quillet's stand-in model.
struct Script {
    std::mutex mutex;
    QString current;
};

// Random weights of tiny.en's dimensions, at their real cost; the words come from the script:
// the question once the audio given ends in silence, else a word that matches no cue.
class StandIn final : public Recognizer {
public:
    StandIn(const QString& modelFile, Script& script)
        : m_script(script) {
        whisper::Tuning tuning;
        tuning.tokensPerSecond = 0;
        tuning.minimumTokens = 16;
        tuning.repetitionGuard = false;
        m_engine = std::make_unique<whisper::WhisperRecognizer>(modelFile, tuning);
    }
    QStringList transcribe(std::span<const float> samples,
                           const DecodingOptions& options) override {
        DecodingOptions once = options;
        once.temperatureFallbackCount = 0;
        m_engine->transcribe(samples, once);
        // Quiet as the gate hears it: the level of the last 0.12 s under its exit level.
        constexpr std::size_t kQuietTail = 16000 * 12 / 100;
        const bool endsQuiet =
            samples.size() > kQuietTail &&
            VADGate::rms(samples.subspan(samples.size() - kQuietTail)) <= 0.012f * 0.6f;
        std::lock_guard lock(m_script.mutex);
        return {endsQuiet ? m_script.current : QStringLiteral("Well")};
    }
    void stopWhen(std::shared_ptr<const Cancellation> stop) override {
        m_engine->stopWhen(std::move(stop));
    }

private:
    std::unique_ptr<whisper::WhisperRecognizer> m_engine;
    Script& m_script;
};

class StandInProvider final : public RecognizerProvider {
public:
    StandInProvider(QString modelFile, Script& script)
        : m_modelFile(std::move(modelFile))
        , m_script(script) {}
    QString download(const ModelRequest&, const Progress&) override {
        throw SpeechError(QStringLiteral("nothing is downloaded here"));
    }
    std::unique_ptr<Recognizer> create(const QString&) override {
        return std::make_unique<StandIn>(m_modelFile, m_script);
    }

private:
    QString m_modelFile;
    Script& m_script;
};

struct Figures {
    std::vector<double> toText, toCard;
    double cpu = 0, wall = 0;
    int missed = 0;
};

void print(const char* who, const std::vector<double>& values, std::size_t asked) {
    if (values.empty()) {
        std::printf("  %-26s none of %zu\n", who, asked);
        return;
    }
    std::printf("  %-26s p50 %.3f s  p95 %.3f s  worst %.3f s  (%zu of %zu)\n", who,
                percentile(values, 0.5), percentile(values, 0.95), percentile(values, 1.0),
                values.size(), asked);
}

std::optional<Figures> runQuillet(test::PrivatePulseServer& server,
                                  const std::vector<Question>& questions, int rounds,
                                  const QString& modelFile) {
    QTemporaryDir home;
    const test::PrivatePulseServer::Identity zoom{"ZOOM VoiceEngine", "zoom"};
    const auto call = server.play(server.silence(900), zoom);
    server.waitForPlaybackStreams(1);
    Script script;
    EventLoopScheduler scheduler;
    JsonPreferencesStore preferences(home.filePath(QStringLiteral("preferences.json")));
    pulse::PulseAudioSystem audio;
    SessionLog log(home.filePath(QStringLiteral("logs")), [&] { return scheduler.now(); });
    AnswerBank bank;
    for (qsizetype i = 0; i < qsizetype(questions.size()); ++i)
        bank.answers.append(Answer{QStringLiteral("q%1").arg(i),
                                   QStringLiteral("Question"),
                                   {questions[std::size_t(i)].cue},
                                   {{QStringLiteral("A beat"), {QStringLiteral("beat")}}}});
    SessionServices services;
    services.scheduler = &scheduler;
    services.preferences = &preferences;
    services.bankSources = {home.filePath(QStringLiteral("bank.json")), {}};
    services.audio = &audio;
    services.recognizers = std::make_shared<StandInProvider>(modelFile, script);
    services.modelsDirectory = home.filePath(QStringLiteral("models"));
    services.model = modelFile;
    SessionViewModel controller(bank, &log, home.filePath(QStringLiteral("banks")),
                                std::move(services));
    controller.setDebriefEnabled(false);
    controller.startListening();
    if (!QTest::qWaitFor([&] { return controller.status().kind == Status::Kind::listening; },
                         60000)) {
        std::fprintf(stderr, "Quillet did not start listening: %s\n",
                     controller.status().message.toUtf8().constData());
        return std::nullopt;
    }
    Figures figures;
    std::optional<Clock::time_point> textAt, cardAt;
    QString expectedCard;
    QObject::connect(&controller, &SessionViewModel::linesChanged, [&] {
        if (!controller.lines().isEmpty() && controller.lines().last().who == Speaker::them &&
            !textAt && controller.lines().last().text != QLatin1String("Well"))
            textAt = Clock::now();
    });
    QObject::connect(&controller, &SessionViewModel::cardSurfaced, [&](const Answer& answer) {
        if (answer.id == expectedCard && !cardAt)
            cardAt = Clock::now();
    });
    QTest::qWait(1000);
    const double cpuBefore = processCpuSeconds();
    const Clock::time_point wallBefore = Clock::now();
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t i = 0; i < questions.size(); ++i) {
            controller.dismissCard();
            textAt.reset();
            cardAt.reset();
            expectedCard = QStringLiteral("q%1").arg(i);
            {
                std::lock_guard lock(script.mutex);
                script.current = questions[i].text;
            }
            const Clock::time_point started = Clock::now();
            const auto player = server.play(questions[i].file, zoom);
            const Clock::time_point speechEnd =
                started + std::chrono::duration_cast<Clock::duration>(
                              std::chrono::duration<double>(questions[i].speechEnd));
            if (!QTest::qWaitFor([&] { return server.playbackStreamCount() == 1; }, 20000))
                std::fprintf(stderr, "a question did not finish playing\n");
            QTest::qWait(int(kGapSeconds * 1000));
            if (textAt)
                figures.toText.push_back(
                    std::chrono::duration<double>(*textAt - speechEnd).count());
            else
                ++figures.missed;
            if (cardAt)
                figures.toCard.push_back(
                    std::chrono::duration<double>(*cardAt - speechEnd).count());
        }
    }
    figures.cpu = processCpuSeconds() - cpuBefore;
    figures.wall = std::chrono::duration<double>(Clock::now() - wallBefore).count();
    controller.stopListening();
    return figures;
}

// The peer's standard output, each piece with the moment it arrived.
struct PeerOutput {
    std::mutex mutex;
    std::vector<std::pair<Clock::time_point, QByteArray>> pieces;
};

std::optional<Figures> runPeer(test::PrivatePulseServer& server,
                               const std::vector<Question>& questions, int rounds,
                               const QString& peer, const QString& modelFile,
                               const QStringList& peerArguments, int stepMs) {
    // The monitor of the default output is what SDL captures by default: what the players play.
    const QByteArray sink = server.pactl({QStringLiteral("get-default-sink")}).trimmed();
    if (sink.isEmpty()) {
        std::fprintf(stderr, "the sound server names no default output\n");
        return std::nullopt;
    }
    int out[2];
    if (pipe(out) != 0)
        return std::nullopt;
    std::vector<QByteArray> arguments{"stdbuf", "-o0", peer.toLocal8Bit(), "-m",
                                      modelFile.toLocal8Bit()};
    for (const QString& argument : peerArguments)
        arguments.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    const QByteArray source = "PULSE_SOURCE=" + sink + ".monitor";
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDERR_FILENO);
        close(out[0]);
        putenv(const_cast<char*>(source.constData()));
        putenv(const_cast<char*>("SDL_AUDIODRIVER=pulseaudio"));
        execvp("stdbuf", argv.data());
        _exit(127);
    }
    close(out[1]);
    PeerOutput output;
    std::atomic<bool> reading = true;
    std::thread reader([&] {
        char buffer[4096];
        while (reading) {
            pollfd p{out[0], POLLIN, 0};
            if (poll(&p, 1, 100) <= 0)
                continue;
            const ssize_t n = read(out[0], buffer, sizeof buffer);
            if (n <= 0)
                break;
            std::lock_guard lock(output.mutex);
            output.pieces.emplace_back(Clock::now(), QByteArray(buffer, int(n)));
        }
    });
    const auto stopPeer = [&] {
        kill(pid, SIGINT);
        int status = 0;
        for (int i = 0; i < 50 && waitpid(pid, &status, WNOHANG) == 0; ++i)
            QThread::msleep(100);
        if (waitpid(pid, &status, WNOHANG) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        reading = false;
        reader.join();
        close(out[0]);
    };
    const auto started = [&] {
        std::lock_guard lock(output.mutex);
        for (const auto& piece : output.pieces)
            if (piece.second.contains("[Start speaking]"))
                return std::optional(piece.first);
        return std::optional<Clock::time_point>();
    };
    if (!QTest::qWaitFor([&] { return started().has_value(); }, 60000)) {
        std::fprintf(stderr, "the peer did not start capturing (SDL's PulseAudio capture)\n");
        stopPeer();
        return std::nullopt;
    }
    QTest::qWait(1500);
    std::vector<Clock::time_point> speechEnds;
    const double cpuBefore = cpuSecondsOf(pid);
    const Clock::time_point wallBefore = Clock::now();
    const test::PrivatePulseServer::Identity player{"Player", "paplay"};
    for (int round = 0; round < rounds; ++round) {
        for (const Question& question : questions) {
            const Clock::time_point playStart = Clock::now();
            const auto playing = server.play(question.file, player);
            speechEnds.push_back(playStart +
                                 std::chrono::duration_cast<Clock::duration>(
                                     std::chrono::duration<double>(question.speechEnd)));
            if (!QTest::qWaitFor([&] { return server.playbackStreamCount() == 0; }, 20000))
                std::fprintf(stderr, "a question did not finish playing\n");
            QTest::qWait(int(kGapSeconds * 1000));
        }
    }
    Figures figures;
    figures.cpu = cpuSecondsOf(pid) - cpuBefore;
    figures.wall = std::chrono::duration<double>(Clock::now() - wallBefore).count();
    const Clock::time_point startedAt = *started();
    stopPeer();

    // Each decode's result starts by clearing the line ("\33[2K\r", a long blank, again).
    std::vector<Clock::time_point> printed;
    QByteArray seen;
    const QByteArray clear = QByteArray("\33[2K\r") + QByteArray(100, ' ');
    for (const auto& piece : output.pieces) {
        seen += piece.second;
        qsizetype at = 0;
        while ((at = seen.indexOf(clear)) >= 0) {
            printed.push_back(piece.first);
            seen = seen.mid(at + clear.size());
        }
    }
    // When each step took its audio, from the rhythm of the steps.
    const auto step = std::chrono::milliseconds(stepMs);
    std::vector<Clock::time_point> taken;
    for (std::size_t k = 0; k < printed.size(); ++k)
        taken.push_back(k == 0 ? startedAt + step : std::max(taken[k - 1] + step, printed[k - 1]));
    for (const Clock::time_point end : speechEnds) {
        std::optional<double> toText;
        for (std::size_t k = 0; k < printed.size() && !toText; ++k)
            if (taken[k] >= end)
                toText = std::chrono::duration<double>(printed[k] - end).count();
        if (toText)
            figures.toText.push_back(*toText);
        else
            ++figures.missed;
    }
    return figures;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_peer <whisper-stream> [rounds] [peer arguments…]\n");
        return 2;
    }
    const QString peer = QString::fromLocal8Bit(argv[1]);
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2;
    QStringList peerArguments;
    for (int i = 3; i < argc; ++i)
        peerArguments << QString::fromLocal8Bit(argv[i]);
    if (peerArguments.isEmpty())
        peerArguments = kDefaultPeerArguments;
    const qsizetype stepAt = peerArguments.indexOf(QStringLiteral("--step"));
    const int stepMs = stepAt >= 0 && stepAt + 1 < peerArguments.size()
                           ? peerArguments[stepAt + 1].toInt()
                           : 3000; // the example's own default

    QTemporaryDir work;
    const QString modelFile = work.filePath(QStringLiteral("tiny.en-random.bin"));
    if (!whisper::SyntheticModel::write(modelFile, whisper::SyntheticModel::tinyEn())) {
        std::fprintf(stderr, "the random-weight model could not be written\n");
        return 1;
    }
    std::vector<Question> questions;
    for (const bench::QuestionText& text : bench::kQuestions) {
        Question q;
        q.text = QString::fromLatin1(text.spoken);
        q.cue = QString::fromLatin1(text.cue);
        q.file = work.filePath(QStringLiteral("q%1.wav").arg(questions.size()));
        if (test::FliteVoice::speak(q.text, q.file)) {
            std::fprintf(stderr, "flite could not speak the questions\n");
            return 1;
        }
        q.speechEnd = test::FliteVoice::lastAudibleSecond(test::FliteVoice::samples16k(q.file));
        questions.push_back(q);
    }

    test::PrivatePulseServer server;
    if (!server.ok()) {
        std::fprintf(stderr, "no private sound server: %s\n", server.error().toUtf8().constData());
        return 1;
    }
    std::printf("Quillet beside whisper.cpp's stream example: %zu flite questions x %d round(s), "
                "random-weight tiny.en, %d cores; seconds from the last audible sample\n",
                questions.size(), rounds, QThread::idealThreadCount());
    std::printf("peer settings: %s\n", peerArguments.join(QLatin1Char(' ')).toUtf8().constData());
    std::fflush(stdout);
    const std::size_t asked = questions.size() * std::size_t(rounds);
    const std::optional<Figures> quillet = runQuillet(server, questions, rounds, modelFile);
    const std::optional<Figures> streaming =
        runPeer(server, questions, rounds, peer, modelFile, peerArguments, stepMs);
    if (quillet) {
        std::printf("Quillet (whisper threads %d):\n", whisper::Tuning{}.threadCount());
        print("last sample -> text", quillet->toText, asked);
        print("last sample -> card", quillet->toCard, asked);
        std::printf("  cpu %.1f %% of one core (%.2f s over %.1f s)\n",
                    100 * quillet->cpu / quillet->wall, quillet->cpu, quillet->wall);
    }
    if (streaming) {
        std::printf("whisper.cpp stream:\n");
        print("last sample -> text", streaming->toText, asked);
        std::printf("  cpu %.1f %% of one core (%.2f s over %.1f s)\n",
                    100 * streaming->cpu / streaming->wall, streaming->cpu, streaming->wall);
    }
    return quillet && streaming ? 0 : 1;
}
