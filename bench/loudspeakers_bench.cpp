// Loudspeakers: the interviewer played into a room and heard again by the microphone beside the
// user's own answers, with echo cancellation and without. Per room (its loudness and delay):
// the interviewer's words that land on the user's lines, the user's words kept, the echo's
// loss during the interviewer's speech, the delay found and the canceller's processor time;
// then each channel's wait in the transcription queue. flite speaks, PocketSphinx listens, the
// gate and the echo path are the session's own. A harness that prints its figures.
#include "FliteQuestions.h"
#include "Percentile.h"

#include "audio/EchoPath.h"
#include "audio/SyntheticSpeech.h"
#include "audio/VADGate.h"
#include "audio/webrtc/WebRtcEchoCanceller.h"
#include "speech/FliteVoice.h"
#include "speech/Transcriber.h"
#include "speech/pocketsphinx/PocketSphinxBackend.h"
#include "speech/pocketsphinx/PocketSphinxRecognizer.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <condition_variable>
#include <cstdio>
#include <future>
#include <mutex>
#include <random>
#include <thread>

#include <time.h>

using namespace quillet;

namespace {

using Samples = std::vector<float>;
constexpr int kRate = 16000;

// The user's answers, in words none of the questions use.
const char* const kAnswers[] = {
    "We rolled back the deploy and paged the database team before sunrise.",
    "My manager agreed once I showed him the burndown chart and our velocity.",
    "Delegating took practice, so I pair with juniors every Thursday.",
    "Your mission matters to me, and smaller teams ship faster.",
    "I started as a support engineer and moved into backend payments.",
    "I led the billing migration with four engineers over nine months.",
    "Leading a platform group, mentoring people, owning reliability.",
    "I listen first, then we agree on facts before opinions.",
};

// Per-thread processor time, so time spent in other threads or asleep is not counted; differences
// of two readings give the cost of the code run between them on this thread.
double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Lower-cases, turns every character other than a-z, 0-9, apostrophe and space into a space, then
// splits on spaces with empty pieces dropped; for example "Deploy, paged!" gives "deploy" and
// "paged".
QStringList wordsOf(const QString& text) {
    return text.toLower()
        .replace(QRegularExpression(QStringLiteral("[^a-z0-9' ]")), QStringLiteral(" "))
        .split(u' ', Qt::SkipEmptyParts);
}

// Both tracks have the same length and share one timeline. interviewerOnly and userOnly hold the
// words that belong to one side alone, and userWordsSaid counts how many times the user speaks
// those words.
struct Script {
    Samples far;  // what the call played
    Samples user; // the user alone, as the microphone hears them
    QSet<QString> interviewerOnly;
    QSet<QString> userOnly;
    int userWordsSaid = 0;
};

// Each clip gets its own file name from index, so no clip overwrites another in the shared folder.
// Any flite error ends the whole process, since no figure means anything without the speech.
Samples speak(const QString& text, const QString& voice, QTemporaryDir& dir, int index) {
    const QString path = dir.filePath(QStringLiteral("%1.wav").arg(index));
    if (std::optional<QString> error = test::FliteVoice::speak(text, path, voice)) {
        std::fprintf(stderr, "flite: %s\n", qPrintable(*error));
        std::exit(1);
    }
    Samples samples = test::FliteVoice::samples16k(path);
    // Cuts the clip one sample past its last audible second, so trailing silence does not push the
    // next turn later.
    samples.resize(std::size_t(test::FliteVoice::lastAudibleSecond(samples) * kRate) + 1);
    return samples;
}

// Eight questions, each answered; every other answer starts before the question has ended.
Script makeScript() {
    QTemporaryDir dir;
    Script script;
    QSet<QString> questionWords;
    QSet<QString> answerWords;
    std::vector<std::pair<std::size_t, Samples>> far;
    std::vector<std::pair<std::size_t, Samples>> user;
    // The running time in seconds on the shared timeline; the first question starts one second in.
    double at = 1.0;
    int index = 0;
    for (std::size_t turn = 0; turn < std::size(bench::kQuestions); ++turn) {
        const QString question = QString::fromUtf8(bench::kQuestions[turn].spoken);
        const QString answer = QString::fromUtf8(kAnswers[turn]);
        for (const QString& word : wordsOf(question))
            questionWords.insert(word);
        for (const QString& word : wordsOf(answer))
            answerWords.insert(word);
        Samples asked = speak(question, QStringLiteral("slt"), dir, index++);
        Samples answered = speak(answer, QStringLiteral("rms"), dir, index++);
        // The answers are scaled to 0.8 of flite's level.
        for (float& sample : answered)
            sample *= 0.8f;
        const double asking = double(asked.size()) / kRate;
        far.emplace_back(std::size_t(at * kRate), std::move(asked));
        // Odd turns start the answer 0.8 s before the question ends, so they overlap it; even
        // turns leave a 0.6 s gap. For example, a 3.0 s question starting at 1.0 s ends at 4.0 s,
        // so its answer starts at 3.2 s on an odd turn and at 4.6 s on an even one.
        at += asking + (turn % 2 ? -0.8 : 0.6); // over the question's last words, or after
        const double answering = double(answered.size()) / kRate;
        user.emplace_back(std::size_t(at * kRate), std::move(answered));
        at += answering + 1.2;
    }
    // One second of silence is left after the last answer ends.
    const auto total = std::size_t((at + 1.0) * kRate);
    script.far.assign(total, 0.0f);
    script.user.assign(total, 0.0f);
    for (const auto& [start, samples] : far)
        for (std::size_t i = 0; i < samples.size(); ++i)
            script.far[start + i] += samples[i];
    // The fixed seed gives the same hiss on every run, so the rows can be compared between runs.
    std::mt19937 random(7);
    std::normal_distribution<float> hiss(0.0f, 2e-4f); // the microphone's own noise
    for (float& sample : script.user)
        sample = hiss(random);
    for (const auto& [start, samples] : user)
        for (std::size_t i = 0; i < samples.size(); ++i)
            script.user[start + i] += samples[i];
    // Words found in both a question and an answer are left out of both sets, so shared words such
    // as "the" are never counted for either side.
    script.interviewerOnly = questionWords - answerWords;
    script.userOnly = answerWords - questionWords;
    for (const char* answer : kAnswers)
        for (const QString& word : wordsOf(QString::fromUtf8(answer)))
            script.userWordsSaid += script.userOnly.contains(word) ? 1 : 0;
    return script;
}

// The canceller, its processor time counted apart from the rest of the echo path.
class TimedCanceller final : public EchoCanceller {
public:
    explicit TimedCanceller(double& seconds)
        : m_seconds(seconds) {}
    void analyzeReference(ConstFrame frame) override {
        const double before = threadCpuSeconds();
        m_canceller.analyzeReference(frame);
        m_seconds += threadCpuSeconds() - before;
    }
    void processMicrophone(Frame frame, int delayMs) override {
        const double before = threadCpuSeconds();
        m_canceller.processMicrophone(frame, delayMs);
        m_seconds += threadCpuSeconds() - before;
    }

private:
    WebRtcEchoCanceller m_canceller;
    double& m_seconds;
};

struct Utterance {
    double closedAt; // seconds into the session
    Samples audio;
};

struct RoomResult {
    std::vector<Utterance> userLines;
    Samples cleaned;
    double cpuSeconds = 0;       // the whole echo path
    double cancellerSeconds = 0; // of which the canceller
    std::optional<double> delay;
};

// The session's microphone road: 20 ms blocks of both streams on a clock of their own, the
// echo path (when cancelling), then the user's gate as the session tunes it.
RoomResult runRoom(const Script& script, const Samples& mic, bool cancel) {
    RoomResult result;
    // A simulated clock that the echo path reads through the lambda below; the loop moves it
    // forward by exactly 20 ms per block, so timing does not depend on how fast the machine runs.
    std::chrono::steady_clock::time_point now{std::chrono::seconds(1000)};
    EchoPath path([&result] { return std::make_unique<TimedCanceller>(result.cancellerSeconds); },
                  [&now] { return now; });
    // The reference is attached only in the cancelling rows. The off rows still push the reference
    // blocks but leave it unattached.
    if (cancel)
        path.attachReference();
    VADGate gate;
    // The threshold and trailing silence are set here and are the same for every row, so rows
    // differ only in the microphone signal and in whether cancellation is on.
    gate.setSpeechThreshold(0.012f);
    gate.setTrailingSilence(0.35);
    // 320 samples at 16 kHz is 20 ms. A final block shorter than that is dropped.
    constexpr std::size_t kBlock = 320;
    std::size_t gated = 0;
    for (std::size_t at = 0; at + kBlock <= mic.size(); at += kBlock) {
        now += std::chrono::milliseconds(20);
        const double before = threadCpuSeconds();
        path.pushReference(std::span(script.far).subspan(at, kBlock));
        const Samples out = path.pushMicrophone(std::span(mic).subspan(at, kBlock));
        result.cpuSeconds += threadCpuSeconds() - before;
        result.cleaned.insert(result.cleaned.end(), out.begin(), out.end());
        // Counts the samples that come out of the path, so closedAt is measured on the output's
        // timeline; for example, 16,000 samples gated gives closedAt = 1.0 s.
        gated += out.size();
        if (std::optional<VADGate::Utterance> utterance = gate.process(out))
            result.userLines.push_back({double(gated) / kRate, std::move(*utterance)});
    }
    result.delay = path.delaySeconds();
    return result;
}

// The echo's loss over the stretches where the interviewer's echo sounds and the user is
// silent, from the tenth second on (the canceller has learnt the room by then).
double echoLossDb(const Samples& echo, const Samples& user, const Samples& cleaned) {
    double before = 0;
    double after = 0;
    // Frames are 160 samples (10 ms) and start at sample 160,000, which is the tenth second.
    for (std::size_t frame = 10 * kRate; frame + 160 <= cleaned.size(); frame += 160) {
        double echoEnergy = 0;
        double userEnergy = 0;
        for (std::size_t i = frame; i < frame + 160; ++i) {
            echoEnergy += double(echo[i]) * echo[i];
            userEnergy += double(user[i]) * user[i];
        }
        // A frame is used only if its echo energy is at least 160e-6 (a mean square of 1e-6 per
        // sample) and the user's energy is at most that. Loud echo over a quiet user is what this
        // measures.
        if (echoEnergy < 160 * 1e-6 || userEnergy > 160 * 1e-6)
            continue;
        for (std::size_t i = frame; i < frame + 160; ++i) {
            // The level before cancellation is rebuilt from the two parts, echo plus user, which
            // is what the microphone carried.
            const double heard = double(echo[i]) + user[i];
            before += heard * heard;
            after += double(cleaned[i]) * cleaned[i];
        }
    }
    // The 1e-20 terms keep the logarithm finite when no frame qualifies, and in that case the
    // result is 0 dB. For example, before = 1.0 and after = 0.01 gives 20 dB.
    return 10.0 * std::log10((before + 1e-20) / (after + 1e-20));
}

struct Tally {
    int interviewerWords = 0;
    int userWords = 0;
    int lines = 0;
};

Tally tally(const Script& script, const std::vector<Utterance>& lines,
            pocketsphinx::PocketSphinxRecognizer& recognizer) {
    Tally out;
    for (const Utterance& line : lines) {
        const QString text = recognizer.transcribe(line.audio, DecodingOptions{}).join(u' ');
        // Lines that transcribe to nothing are not counted as lines. Words are counted per
        // occurrence, against the side-only sets, so words shared by both sides add to neither
        // count.
        if (text.trimmed().isEmpty())
            continue;
        ++out.lines;
        for (const QString& word : wordsOf(text)) {
            out.interviewerWords += script.interviewerOnly.contains(word) ? 1 : 0;
            out.userWords += script.userOnly.contains(word) ? 1 : 0;
        }
    }
    return out;
}

// --- the transcription queue ------------------------------------------------------------------

// Costs what Whisper's small model costs a decode on a laptop core, scaled: a fixed part and a
// part per second of audio, spent asleep.
class SleepingRecognizer final : public Recognizer {
public:
    explicit SleepingRecognizer(double scale)
        : m_scale(scale) {}
    // The cost grows with the audio's length. For example, 2 s of audio at a scale of 0.25 sleeps
    // (0.35 + 0.24) × 0.25 = 0.1475 s. The text returned is always the one word.
    QStringList transcribe(std::span<const float> samples, const DecodingOptions&) override {
        const double seconds = (0.35 + 0.12 * double(samples.size()) / kRate) * m_scale;
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        return {QStringLiteral("words")};
    }

private:
    double m_scale;
};

class SleepingProvider final : public RecognizerProvider {
public:
    explicit SleepingProvider(double scale)
        : m_scale(scale) {}
    // Returns a fixed string whatever the request, and create ignores the path it is given, so
    // loading always yields a sleeping recognizer.
    QString download(const ModelRequest&, const Progress&) override { return QStringLiteral("x"); }
    std::unique_ptr<Recognizer> create(const QString&) override {
        return std::make_unique<SleepingRecognizer>(m_scale);
    }

private:
    double m_scale;
};

struct Waits {
    std::vector<double> them;
    std::vector<double> me;
};

// Plays the utterances into a transcription queue at their times, `speed` times faster than
// real time (decodes as much faster); each channel's waits, in real-time seconds.
Waits queueWaits(const std::vector<Utterance>& them, const std::vector<Utterance>& me,
                 double speed) {
    QTemporaryDir models;
    // The recognizer is scaled by 1 / speed so that decodes shrink by the same factor as the
    // replayed timeline.
    Transcriber transcriber(std::make_shared<SleepingProvider>(1.0 / speed), models.path());
    std::mutex mutex;
    std::condition_variable changed;
    Waits waits;
    std::size_t decoded = 0;
    transcriber.setOnDecoded([&](Speaker who, const Transcriber::Decoded& d) {
        std::lock_guard lock(mutex);
        (who == Speaker::them ? waits.them : waits.me).push_back(d.queueWait * speed);
        ++decoded;
        changed.notify_all();
    });
    std::promise<void> loaded;
    transcriber.load(QStringLiteral("/nonexistent-stand-in"), {},
                     [&](const std::optional<QString>&) { loaded.set_value(); });
    // Blocks until loading has finished, so no enqueue happens before the recognizer exists and
    // loading time stays out of the waits.
    loaded.get_future().wait();
    std::vector<std::pair<double, Speaker>> order;
    for (std::size_t i = 0; i < them.size(); ++i)
        order.emplace_back(them[i].closedAt, Speaker::them);
    for (std::size_t i = 0; i < me.size(); ++i)
        order.emplace_back(me[i].closedAt, Speaker::me);
    // Sorts by time, with ties settled by speaker. The code takes each channel's utterances in
    // list order through nextThem and nextMe, so each list must already be in closedAt order, as
    // runRoom and interviewerLines produce them.
    std::sort(order.begin(), order.end());
    std::size_t nextThem = 0;
    std::size_t nextMe = 0;
    const auto start = std::chrono::steady_clock::now();
    for (const auto& [at, who] : order) {
        // Each utterance is enqueued at its closing time divided by speed after start; for
        // example, closedAt 12 s at speed 4 is enqueued at 3 s.
        std::this_thread::sleep_until(start + std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                  std::chrono::duration<double>(at / speed)));
        const Utterance& utterance = who == Speaker::them ? them[nextThem++] : me[nextMe++];
        transcriber.enqueue(utterance.audio, who);
    }
    std::unique_lock lock(mutex);
    // Waits until every enqueued utterance has reported. With both lists empty, order is empty and
    // the wait returns at once.
    changed.wait(lock, [&] { return decoded == order.size(); });
    return waits;
}

std::vector<Utterance> interviewerLines(const Samples& far) {
    VADGate gate;
    // Only the trailing silence is set here; the speech threshold keeps its default, unlike the
    // user's gate in runRoom.
    gate.setTrailingSilence(0.35);
    std::vector<Utterance> out;
    for (std::size_t at = 0; at + 320 <= far.size(); at += 320)
        if (std::optional<VADGate::Utterance> utterance =
                gate.process(std::span(far).subspan(at, 320)))
            out.push_back({double(at + 320) / kRate, std::move(*utterance)});
    return out;
}

QString p95(const std::vector<double>& values) {
    // A channel with no waits prints "-" instead of a percentile.
    return values.empty() ? QStringLiteral("-")
                          : QString::number(percentile(values, 0.95), 'f', 3) + " s";
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const Script script = makeScript();
    const double sessionSeconds = double(script.far.size()) / kRate;
    std::printf("session: %.1f s, 8 questions (flite slt) and 8 answers (flite rms), 4 answers "
                "over the question's end; %d of the user's own words said\n",
                sessionSeconds, script.userWordsSaid);
    pocketsphinx::PocketSphinxRecognizer recognizer(
        pocketsphinx::PocketSphinxBackend::installedModelFolder());
    // The baseline: the user's track alone, with no echo and no cancelling. Its userWords is the
    // figure that later rows are shown against.
    const Tally alone = tally(script, runRoom(script, script.user, false).userLines, recognizer);
    std::printf("headphones (no echo): user lines %d, user's words heard %d, interviewer's "
                "words on them %d\n",
                alone.lines, alone.userWords, alone.interviewerWords);

    struct Room {
        double gainDb;
        double delay;
    };
    // Each room gives the echo's gain in dB and its delay in seconds. Two rooms hold the gain and
    // vary the delay, and one lowers the gain at a 100 ms delay.
    const Room rooms[] = {{-15, 0.06}, {-24, 0.1}, {-15, 0.2}, {-15, 0.5}};
    std::printf("\n%-16s %-4s %6s %10s %10s %9s %8s %9s\n", "room", "AEC", "lines", "their wds",
                "user wds", "loss dB", "delay", "cpu/core");
    std::vector<Utterance> echoLines;
    std::vector<Utterance> cleanLines;
    for (const Room& room : rooms) {
        const Samples echo = test::roomEcho(script.far, room.delay, room.gainDb);
        Samples mic(script.user.size());
        // The microphone is the delayed, attenuated far signal added to the user's track, sample
        // by sample.
        for (std::size_t i = 0; i < mic.size(); ++i)
            mic[i] = echo[i] + script.user[i];
        for (const bool cancel : {false, true}) {
            const RoomResult result = runRoom(script, mic, cancel);
            const Tally heard = tally(script, result.userLines, recognizer);
            const QString name =
                QStringLiteral("%1 dB / %2 ms").arg(room.gainDb).arg(room.delay * 1000);
            // The processor columns are percentages of session length; for example, 0.5 s of
            // processor time over a 100 s session prints 0.50%. The off rows print zeros in place
            // of loss and processor time.
            std::printf("%-16s %-4s %6d %10d %7d/%-3d %9.1f %8s %8.2f%% %8.2f%%\n",
                        qPrintable(name), cancel ? "on" : "off", heard.lines,
                        heard.interviewerWords, heard.userWords, alone.userWords,
                        cancel ? echoLossDb(echo, script.user, result.cleaned) : 0.0,
                        result.delay ? qPrintable(QString::number(*result.delay, 'f', 3)) : "-",
                        cancel ? 100.0 * result.cpuSeconds / sessionSeconds : 0.0,
                        cancel ? 100.0 * result.cancellerSeconds / sessionSeconds : 0.0);
            // Only the 60 ms room keeps its lines for the queue test: the lines with cancellation
            // go to cleanLines and the lines without go to echoLines.
            if (room.delay == 0.06)
                (cancel ? cleanLines : echoLines) = result.userLines;
        }
    }

    // The queue, four times faster than the session: the interviewer's waits alone, beside the
    // user's lines with cancellation, and beside the echoed lines without.
    constexpr double kSpeed = 4.0;
    // The interviewer's own lines come from the far signal before any room is applied, so every
    // queue run gets the same "them" utterances.
    const std::vector<Utterance> them = interviewerLines(script.far);
    const Waits idle = queueWaits(them, {}, kSpeed);
    const Waits cancelled = queueWaits(them, cleanLines, kSpeed);
    const Waits echoed = queueWaits(them, echoLines, kSpeed);
    std::printf("\nqueue wait p95 (room -15 dB / 60 ms; decode 0.35 s + 0.12 s per second of "
                "audio):\n");
    std::printf("  interviewer alone:                 them %s\n", qPrintable(p95(idle.them)));
    std::printf("  with cancellation (user's lines):  them %s, me %s\n",
                qPrintable(p95(cancelled.them)), qPrintable(p95(cancelled.me)));
    std::printf("  without (echoed lines too):        them %s, me %s\n",
                qPrintable(p95(echoed.them)), qPrintable(p95(echoed.me)));
    return 0;
}
