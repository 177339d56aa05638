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
// The questions are one continuous track, as a call's audio is: a lead of silence, then each
// question followed by a gap, played by one player for the whole run (so nothing is polled
// while it plays, and no question can overlap the next). Both are timed from each question's
// last audible sample (the player's start plus its place in the track) to the text, and
// Quillet to the card too; the player's own start-up delay counts against both. The processor time
// of each process over the whole run, against its wall time, is its share of one core.
//
//     bench_peer <whisper-stream> [rounds] [--peer-only | --quillet-only] [peer arguments…]
#include "FliteQuestions.h"
#include "Percentile.h"
#include "WhisperStandIn.h"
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
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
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
using bench::processCpuSeconds;

namespace {

constexpr double kLeadSeconds = 2.0; // before the first question: both have attached
constexpr double kGapSeconds = 2.5;  // after each question: both have long settled
constexpr float kAudible = 0.01f;    // a sample above this is sound, as flite's files are cut

// The peer's settings, tried on a quiet two-core machine (one round of the 8 questions each;
// last sample to text p50 / p95, and its share of one core). The shorter the step, the sooner
// a decode starts after the last word, and the more of the machine it takes: from a step of
// 150 ms on it decodes without pause. The quickest is the default.
//   --step 100 -t 2   0.257 / 0.314 s  177 %   (the default)
//   --step 150 -t 2   0.290 / 0.359 s  139 %
//   --step 100 -t 1   0.309 / 0.357 s   99 %
//   --step 150 -t 1   0.360 / 0.532 s   95 %
//   --step 250 -t 2   0.414 / 0.428 s  109 %
//   --step 250 -t 1   0.427 / 0.509 s   91 %
//   --step 250 -t 2 --length 4000 -ac 200   0.419 / 0.511 s   94 %
//   --step 350 -t 2   0.611 / 0.764 s   79 %
//   --step 500 -t 1   0.736 / 0.980 s   57 %
//   --step 500 -t 2   0.833 / 0.989 s   62 %   (two rounds)
//   --step 500 -t 2 -ac 512   0.809 / 0.963 s  111 %
//   --step 1000 -t 2  1.334 / 1.975 s   30 %
// All with --length 5000 -ac 256 (a window that holds the longest question whole, and the
// audio context it needs) unless named, --keep 200, and -mt 16 -nf: at most 16 tokens and no
// temperature fallbacks, as Quillet's stand-in decodes.
const QStringList kDefaultPeerArguments{"--step", "100", "--length", "5000", "--keep", "200", "-ac",
                                        "256",    "-t",  "2",        "-mt",  "16",     "-nf"};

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
    std::vector<float> samples;
    double speechEnd = 0; // seconds into its samples
};

// The whole track as played: where each question starts and where its last audible sample is.
struct Track {
    QString file;
    double seconds = 0;
    struct Asked {
        std::size_t question = 0;
        double start = 0, speechEnd = 0; // seconds into the track
    };
    std::vector<Asked> asked;
    double firstSound = 0; // the first audible sample, seconds into the track

    // The question being asked (or last asked) at `second` into the track.
    std::optional<std::size_t> at(double second) const {
        std::optional<std::size_t> found;
        for (std::size_t k = 0; k < asked.size() && asked[k].start <= second; ++k)
            found = k;
        return found;
    }
};

Track makeTrack(test::PrivatePulseServer& server, const std::vector<Question>& questions,
                int rounds) {
    Track track;
    std::vector<float> samples(std::size_t(kLeadSeconds * 16000), 0.0f);
    for (int round = 0; round < rounds; ++round)
        for (std::size_t i = 0; i < questions.size(); ++i) {
            const double start = double(samples.size()) / 16000;
            track.asked.push_back({i, start, start + questions[i].speechEnd});
            samples.insert(samples.end(), questions[i].samples.begin(), questions[i].samples.end());
            samples.resize(samples.size() + std::size_t(kGapSeconds * 16000), 0.0f);
        }
    track.seconds = double(samples.size()) / 16000;
    track.firstSound = double(std::find_if(samples.begin(), samples.end(),
                                           [](float v) { return std::abs(v) > kAudible; }) -
                              samples.begin()) /
                       16000;
    track.file = server.recording(samples);
    return track;
}

Clock::time_point after(Clock::time_point start, double seconds) {
    return start +
           std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// Where the track is as the listeners hear it. paplay's stream reaches the output's monitor
// half a second after the player starts, and a second and a half when the output was idle, so
// the player's start is no clock: a recorder of the default output's monitor (as both
// listeners record) notes when the track's first sound arrives, and the track's time runs from
// there. Until then the player's start stands in.
class TrackClock {
public:
    TrackClock(const QByteArray& monitor, const Track& track)
        : m_track(track) {
        int out[2];
        if (pipe(out) != 0)
            return;
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            execlp("parec", "parec", "--raw", "--format=float32le", "--rate=16000", "--channels=1",
                   "--latency-msec=10", "-d", monitor.constData(), nullptr);
            _exit(127);
        }
        close(out[1]);
        m_recorder = pid;
        m_pipe = out[0];
        m_reader = std::thread([this] { listen(); });
    }
    ~TrackClock() {
        if (m_recorder > 0) {
            kill(m_recorder, SIGKILL);
            waitpid(m_recorder, nullptr, 0);
        }
        if (m_reader.joinable())
            m_reader.join();
        if (m_pipe >= 0)
            close(m_pipe);
    }
    TrackClock(const TrackClock&) = delete;
    TrackClock& operator=(const TrackClock&) = delete;

    void playerStarted() { m_origin = Clock::now().time_since_epoch().count(); }
    bool heard() const { return m_heard; }
    // The moment `second` of the track is heard (or will be).
    Clock::time_point at(double second) const {
        return after(Clock::time_point(Clock::duration(m_origin.load())), second);
    }
    // Where the track is now; negative before it plays.
    double now() const { return std::chrono::duration<double>(Clock::now() - at(0)).count(); }

private:
    void listen() {
        std::vector<float> block(160); // 10 ms
        for (;;) {
            const ssize_t n = read(m_pipe, block.data(), block.size() * sizeof(float));
            if (n <= 0)
                return;
            const Clock::time_point arrived = Clock::now();
            const std::size_t count = std::size_t(n) / sizeof(float);
            const auto loud = std::find_if(block.begin(), block.begin() + std::ptrdiff_t(count),
                                           [](float v) { return std::abs(v) > kAudible; });
            if (m_heard || loud == block.begin() + std::ptrdiff_t(count))
                continue;
            // The block's last sample arrived now; its loud one that many samples before.
            const double heardAt = -double(block.begin() + std::ptrdiff_t(count) - loud) / 16000;
            m_origin = after(arrived, heardAt - m_track.firstSound).time_since_epoch().count();
            m_heard = true;
        }
    }

    const Track& m_track;
    pid_t m_recorder = -1;
    int m_pipe = -1;
    std::thread m_reader;
    std::atomic<Clock::rep> m_origin{0};
    std::atomic<bool> m_heard = false;
};

// The question being asked, for Quillet's stand-in model: the track's, by its clock.
struct Script {
    const Track* track = nullptr;
    const std::vector<Question>* questions = nullptr;
    const TrackClock* clock = nullptr;
    std::atomic<bool> playing = false;

    QString current() const {
        if (!playing)
            return {};
        const auto k = track->at(clock->now());
        return k ? (*questions)[track->asked[*k].question].text : QString();
    }
};

// Random weights of tiny.en's dimensions, at their real cost; the words come from the script:
// the question once the audio given ends in silence, else a word that matches no cue.
std::unique_ptr<Recognizer> standIn(const QString& modelFile, const Script& script) {
    return std::make_unique<bench::WhisperStandIn>(
        std::make_unique<whisper::WhisperRecognizer>(modelFile, bench::standInTuning()),
        [&script](std::span<const float> samples) {
            // Quiet as the gate hears it: the level of the last 0.12 s under its exit level.
            constexpr std::size_t kQuietTail = 16000 * 12 / 100;
            const bool endsQuiet =
                samples.size() > kQuietTail &&
                VADGate::rms(samples.subspan(samples.size() - kQuietTail)) <= 0.012f * 0.6f;
            const QString asked = script.current();
            return QStringList{endsQuiet && !asked.isEmpty() ? asked : QStringLiteral("Well")};
        });
}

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

// Waits, serving the event loop, until the track has played out (and a little more).
bool playOut(const TrackClock& clock, const Track& track) {
    const double margin = 0.5;
    const bool done = QTest::qWaitFor([&] { return clock.now() >= track.seconds + margin; },
                                      int((track.seconds + 10) * 1000));
    if (!clock.heard())
        std::fprintf(stderr, "the output's monitor never carried the track\n");
    return done && clock.heard();
}

std::optional<Figures> runQuillet(test::PrivatePulseServer& server, const QByteArray& monitor,
                                  const std::vector<Question>& questions, const Track& track,
                                  const QString& modelFile) {
    QTemporaryDir home;
    const test::PrivatePulseServer::Identity zoom{"ZOOM VoiceEngine", "zoom"};
    TrackClock clock(monitor, track);
    Script script;
    script.track = &track;
    script.questions = &questions;
    script.clock = &clock;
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
    services.recognizers = std::make_shared<bench::StandInProvider>(
        [&modelFile, &script] { return standIn(modelFile, script); });
    services.modelsDirectory = home.filePath(QStringLiteral("models"));
    services.model = modelFile;
    SessionViewModel controller(bank, &log, home.filePath(QStringLiteral("banks")),
                                std::move(services));
    controller.setDebriefEnabled(false);

    // The call plays the whole track; Quillet listens to it from its first second of silence.
    clock.playerStarted();
    const auto call = server.play(track.file, zoom);
    script.playing = true;
    if (!server.waitForPlaybackStreams(1)) {
        std::fprintf(stderr, "the call's track did not start playing\n");
        return std::nullopt;
    }
    controller.startListening();
    if (!QTest::qWaitFor([&] { return controller.status().kind == Status::Kind::listening; },
                         int(kLeadSeconds * 1000) - 300)) {
        std::fprintf(stderr, "Quillet did not start listening within the track's lead: %s\n",
                     controller.status().message.toUtf8().constData());
        return std::nullopt;
    }
    std::vector<std::optional<Clock::time_point>> textAt(track.asked.size()),
        cardAt(track.asked.size());
    const auto askedNow = [&] { return track.at(clock.now()); };
    QObject::connect(&controller, &SessionViewModel::linesChanged, [&] {
        const auto k = askedNow();
        if (k && !controller.lines().isEmpty() && controller.lines().last().who == Speaker::them &&
            !textAt[*k] && controller.lines().last().text != QLatin1String("Well"))
            textAt[*k] = Clock::now();
    });
    QObject::connect(&controller, &SessionViewModel::cardSurfaced, [&](const Answer& answer) {
        const auto k = askedNow();
        if (k && answer.id == QStringLiteral("q%1").arg(track.asked[*k].question) && !cardAt[*k])
            cardAt[*k] = Clock::now();
    });
    // Each question starts with no card up, as after the user put the last one away.
    QTimer dismisser;
    std::optional<std::size_t> dismissedFor;
    QObject::connect(&dismisser, &QTimer::timeout, [&] {
        const auto next = track.at(clock.now() + 0.2);
        if (next && next != dismissedFor) {
            controller.dismissCard();
            dismissedFor = next;
        }
    });
    dismisser.start(20);
    const double cpuBefore = processCpuSeconds();
    const Clock::time_point wallBefore = Clock::now();
    if (!playOut(clock, track))
        return std::nullopt;
    Figures figures;
    figures.cpu = processCpuSeconds() - cpuBefore;
    figures.wall = std::chrono::duration<double>(Clock::now() - wallBefore).count();
    for (std::size_t k = 0; k < track.asked.size(); ++k) {
        const Clock::time_point speechEnd = clock.at(track.asked[k].speechEnd);
        if (textAt[k])
            figures.toText.push_back(std::chrono::duration<double>(*textAt[k] - speechEnd).count());
        else
            ++figures.missed;
        if (cardAt[k])
            figures.toCard.push_back(std::chrono::duration<double>(*cardAt[k] - speechEnd).count());
    }
    controller.stopListening();
    return figures;
}

// The peer's standard output, each piece with the moment it arrived.
struct PeerOutput {
    std::mutex mutex;
    std::vector<std::pair<Clock::time_point, QByteArray>> pieces;
};

std::optional<Figures> runPeer(test::PrivatePulseServer& server, const QByteArray& monitor,
                               const Track& track, const QString& peer, const QString& modelFile,
                               const QStringList& peerArguments, int stepMs) {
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
    // SDL captures the default output's monitor: what the player plays.
    const QByteArray source = "PULSE_SOURCE=" + monitor;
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
    const double cpuBefore = cpuSecondsOf(pid);
    const Clock::time_point wallBefore = Clock::now();
    const test::PrivatePulseServer::Identity player{"Player", "paplay"};
    TrackClock clock(monitor, track);
    clock.playerStarted();
    const auto playing = server.play(track.file, player);
    const bool played = playOut(clock, track);
    std::vector<Clock::time_point> speechEnds;
    for (const Track::Asked& asked : track.asked)
        speechEnds.push_back(clock.at(asked.speechEnd));
    Figures figures;
    figures.cpu = cpuSecondsOf(pid) - cpuBefore;
    figures.wall = std::chrono::duration<double>(Clock::now() - wallBefore).count();
    const Clock::time_point startedAt = *started();
    stopPeer();
    if (!played)
        return std::nullopt;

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
        std::fprintf(stderr, "usage: bench_peer <whisper-stream> [rounds] [--peer-only | "
                             "--quillet-only] [peer arguments…]\n");
        return 2;
    }
    const QString peer = QString::fromLocal8Bit(argv[1]);
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2;
    bool peerOnly = false, quilletOnly = false;
    QStringList peerArguments;
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--peer-only") == 0)
            peerOnly = true;
        else if (std::strcmp(argv[i], "--quillet-only") == 0)
            quilletOnly = true;
        else
            peerArguments << QString::fromLocal8Bit(argv[i]);
    }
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
        const QString file = work.filePath(QStringLiteral("q%1.wav").arg(questions.size()));
        if (test::FliteVoice::speak(q.text, file)) {
            std::fprintf(stderr, "flite could not speak the questions\n");
            return 1;
        }
        q.samples = test::FliteVoice::samples16k(file);
        q.speechEnd = test::FliteVoice::lastAudibleSecond(q.samples);
        questions.push_back(q);
    }

    test::PrivatePulseServer server;
    if (!server.ok()) {
        std::fprintf(stderr, "no private sound server: %s\n", server.error().toUtf8().constData());
        return 1;
    }
    const Track track = makeTrack(server, questions, rounds);
    if (track.file.isEmpty()) {
        std::fprintf(stderr, "the questions' track could not be written\n");
        return 1;
    }
    std::printf("Quillet beside whisper.cpp's stream example: %zu flite questions x %d round(s), "
                "random-weight tiny.en, %d cores; seconds from the last audible sample\n",
                questions.size(), rounds, QThread::idealThreadCount());
    std::printf("peer settings: %s\n", peerArguments.join(QLatin1Char(' ')).toUtf8().constData());
    std::fflush(stdout);
    const std::size_t asked = questions.size() * std::size_t(rounds);
    // What both record: the default output's monitor (SDL's default capture, and the output
    // the call's track plays on).
    const QByteArray sink = server.pactl({QStringLiteral("get-default-sink")}).trimmed();
    if (sink.isEmpty()) {
        std::fprintf(stderr, "the sound server names no default output\n");
        return 1;
    }
    const QByteArray monitor = sink + ".monitor";
    const std::optional<Figures> quillet =
        peerOnly ? std::nullopt : runQuillet(server, monitor, questions, track, modelFile);
    const std::optional<Figures> streaming =
        quilletOnly ? std::nullopt
                    : runPeer(server, monitor, track, peer, modelFile, peerArguments, stepMs);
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
    return (quillet || peerOnly) && (streaming || quilletOnly) ? 0 : 1;
}
