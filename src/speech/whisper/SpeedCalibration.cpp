#include "speech/whisper/SpeedCalibration.h"

#include "speech/ModelCatalog.h"
#include "speech/whisper/SyntheticModel.h"

#include <QDateTime>
#include <QElapsedTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace quillet::whisper::SpeedCalibration {
namespace {

constexpr std::size_t kSampleRate = 16000;
const QString kTinyEn = QStringLiteral("openai_whisper-tiny.en");
// More threads take more of the machine from the call application: they must be this much
// faster in the worst case to be chosen.
constexpr double kClearWin = 0.9;
// The deeper cut: three layers on one side spread the noise of a busy machine over two
// layers' difference, for little more memory than one.
constexpr int kCutLayers = 3;

// A voice-like tone with a little noise: the decoder's work does not depend on what it hears.
std::vector<float> utterance() {
    std::vector<float> samples(std::size_t(kUtteranceSeconds * double(kSampleRate)));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.2f * float(std::sin(double(i) * 0.05)) +
                     0.01f * float(int(i * 7919 % 200) - 100) / 100.0f;
    return samples;
}

// Keeps one core busy while it lives, as a call application's audio and video would.
class BusyThread {
public:
    BusyThread()
        : m_thread([this] {
            std::uint64_t x = 1;
            while (!m_done.load(std::memory_order_relaxed))
                x = x * 6364136223846793005u + 1442695040888963407u;
            m_sink.store(x, std::memory_order_relaxed);
        }) {}
    ~BusyThread() {
        m_done.store(true);
        m_thread.join();
    }
    BusyThread(const BusyThread&) = delete;
    BusyThread& operator=(const BusyThread&) = delete;

private:
    std::atomic<bool> m_done{false};
    std::atomic<std::uint64_t> m_sink{0};
    std::thread m_thread;
};

// Cancels `cut` once `seconds` have passed, or at once when `stop` is cancelled: a decode that
// is known to lose is not waited for.
class Deadline {
public:
    Deadline(double seconds, const std::shared_ptr<Cancellation>& cut,
             const std::shared_ptr<const Cancellation>& stop)
        : m_stop(std::const_pointer_cast<Cancellation>(stop)) {
        if (m_stop)
            m_key = m_stop->onCancel([cut] { cut->cancel(); });
        if (!std::isfinite(seconds))
            return;
        m_thread = std::thread([this, seconds, cut] {
            std::unique_lock lock(m_mutex);
            if (!m_over.wait_for(lock, std::chrono::duration<double>(seconds),
                                 [this] { return m_done; }))
                cut->cancel();
        });
    }
    ~Deadline() {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_over.notify_all();
        if (m_thread.joinable())
            m_thread.join();
        if (m_stop)
            m_stop->remove(m_key);
    }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

private:
    std::shared_ptr<Cancellation> m_stop;
    int m_key = 0;
    std::mutex m_mutex;
    std::condition_variable m_over;
    bool m_done = false;
    std::thread m_thread;
};

bool sameDimensions(const Hyperparameters& a, const Hyperparameters& b) {
    return a.vocabularySize == b.vocabularySize && a.audioState == b.audioState &&
           a.audioLayers == b.audioLayers && a.textLayers == b.textLayers &&
           a.audioHeads == b.audioHeads && a.melBands == b.melBands && a.fileType == b.fileType;
}

void checkStop(const std::shared_ptr<const Cancellation>& stop) {
    if (stop && stop->cancelled())
        throw SpeechError(QStringLiteral("the speed measurement was stopped"));
}

QString shortName(const QString& identifier) {
    const auto model = ModelCatalog::find(identifier);
    return model ? model->shortName : identifier;
}

QString secondsText(double seconds) {
    return QStringLiteral("%1 s").arg(seconds, 0, 'f', 2);
}

Hyperparameters withLayers(Hyperparameters h, int audio, int text) {
    h.audioLayers = audio;
    h.textLayers = text;
    return h;
}

std::vector<double> timed(const Measure& measure, const Trial& trial, int repetitions) {
    std::vector<double> times = measure(trial, repetitions);
    if (times.empty())
        throw SpeechError(QStringLiteral("the speed measurement timed nothing"));
    for (double t : times)
        if (!std::isfinite(t) || t < 0)
            throw SpeechError(QStringLiteral("the speed measurement timed nonsense"));
    return times;
}

// The predicted worst-case decode of the full model from cuts of one layer per side and of
// kCutLayers on one side. The cost of a layer comes from the fastest decodes, which carry the
// least of whatever else the machine was doing, and from a few layers rather than one, so
// that noise is not multiplied by the whole depth; the worst case is then scaled as much
// above the fastest as the cuts' own worst cases typically were.
double predictedP95(const Plan& plan, const Measure& measure, const QString& model,
                    const Hyperparameters& full, int threads) {
    const int audioCut = std::min(kCutLayers, int(full.audioLayers));
    const int textCut = std::min(kCutLayers, int(full.textLayers));
    const std::pair<int, int> cuts[3] = {{1, 1}, {audioCut, 1}, {1, textCut}};
    double fastest[3] = {0, 0, 0};
    std::vector<double> spreads;
    const double budget = MachineSpeed::kCardBudget - plan.gateWait;
    for (int i = 0; i < 3; ++i) {
        if (i > 0 && cuts[i] == cuts[0]) { // a model of one layer on that side
            fastest[i] = fastest[0];
            continue;
        }
        if (i == 2) {
            // The decoder's layers only add to what the encoder's already cost: a model over
            // the budget without them is over it, and its last cut is not worth the time.
            const double perAudioLayer =
                audioCut > 1 ? std::max(0.0, fastest[1] - fastest[0]) / (audioCut - 1) : 0.0;
            const double least = fastest[0] + perAudioLayer * (full.audioLayers - 1);
            if (least > budget) {
                fastest[2] = fastest[0];
                break;
            }
        }
        checkStop(plan.stop);
        const std::vector<double> times =
            timed(measure, {model, withLayers(full, cuts[i].first, cuts[i].second), threads},
                  plan.repetitions);
        fastest[i] = *std::min_element(times.begin(), times.end());
        spreads.push_back(fastest[i] > 0 ? p95(times) / fastest[i] : 1.0);
    }
    std::sort(spreads.begin(), spreads.end());
    const double spread = std::max(1.0, spreads[spreads.size() / 2]);
    // Noise can make more layers look free, never cheaper than fewer.
    const double perAudioLayer =
        audioCut > 1 ? std::max(0.0, fastest[1] - fastest[0]) / (audioCut - 1) : 0.0;
    const double perTextLayer =
        textCut > 1 ? std::max(0.0, fastest[2] - fastest[0]) / (textCut - 1) : 0.0;
    return spread * (fastest[0] + perAudioLayer * (full.audioLayers - 1) +
                     perTextLayer * (full.textLayers - 1));
}

} // namespace

QStringList defaultCandidates() {
    QStringList out;
    for (const ModelCatalog::Model& model : ModelCatalog::models())
        if (model.engine == ModelCatalog::Engine::whisper &&
            SyntheticModel::dimensionsOf(model.identifier))
            out.append(model.identifier);
    return out;
}

std::vector<int> threadChoices() {
    const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
    std::vector<int> choices{1, Tuning::defaultThreadCount(), std::min(cores, 4)};
    std::sort(choices.begin(), choices.end());
    choices.erase(std::unique(choices.begin(), choices.end()), choices.end());
    return choices;
}

double p95(std::vector<double> seconds) {
    if (seconds.empty())
        return 0;
    std::sort(seconds.begin(), seconds.end());
    const auto rank = std::size_t(std::ceil(0.95 * double(seconds.size())));
    return seconds[std::clamp<std::size_t>(rank, 1, seconds.size()) - 1];
}

Measure timedDecodes(const Tuning& tuning, std::shared_ptr<const Cancellation> stop) {
    struct State {
        std::unique_ptr<WhisperRecognizer> recognizer;
        Hyperparameters dimensions;
        std::vector<float> audio = utterance();
    };
    auto state = std::make_shared<State>();
    return [state, tuning, stop](const Trial& trial, int repetitions) {
        Tuning timedTuning = tuning;
        timedTuning.threads = trial.threads;
        timedTuning.tokensPerSecond = 0;
        timedTuning.minimumTokens = kFixedTokens;
        timedTuning.repetitionGuard = false; // one pass per decode, whatever the text
        DecodingOptions options;
        options.temperatureFallbackCount = 0; // random weights must not trigger fallbacks
        const bool fresh =
            !state->recognizer || !sameDimensions(state->dimensions, trial.dimensions);
        if (fresh) {
            state->recognizer.reset(); // one model in memory at a time
            state->recognizer = std::make_unique<WhisperRecognizer>(
                WhisperRecognizer::FromMemory{}, SyntheticModel::bytes(trial.dimensions),
                timedTuning);
            state->recognizer->stopWhen(stop); // the warm-up; each timed decode has its own
            state->dimensions = trial.dimensions;
        }
        WhisperRecognizer& recognizer = *state->recognizer;
        BusyThread competitor;
        // The first decode of a model sets up its buffers for the window; a live session has
        // paid that long before a question comes, so here it is paid untimed, on the same
        // utterance. Another thread count needs no new buffers.
        if (fresh) {
            Tuning warmUp = timedTuning;
            warmUp.minimumTokens = 1;
            recognizer.setTuning(warmUp);
            recognizer.transcribe(state->audio, options);
        }
        recognizer.setTuning(timedTuning);
        std::vector<double> times;
        for (int i = 0; i < repetitions; ++i) {
            const auto cut = std::make_shared<Cancellation>();
            recognizer.stopWhen(cut);
            Deadline deadline(trial.enough, cut, stop);
            QElapsedTimer timer;
            timer.start();
            try {
                recognizer.transcribe(state->audio, options);
            } catch (const SpeechError&) {
                if (stop && stop->cancelled())
                    throw;
                if (!cut->cancelled())
                    throw;
            }
            times.push_back(double(timer.nsecsElapsed()) / 1e9);
            if (times.back() > trial.enough)
                break; // cut short, or just over: either way this trial loses
        }
        return times;
    };
}

MachineSpeed::Record run(const Plan& plan, const Measure& measure, const Progress& progress) {
    const auto say = [&](const QString& step) {
        if (progress)
            progress(step);
    };
    MachineSpeed::Record record;
    record.processor = MachineSpeed::processorName();
    record.engineVersion = engineVersion();
    const QStringList candidates =
        plan.candidates.isEmpty() ? defaultCandidates() : plan.candidates;

    // The thread count, on the smallest model as it is.
    const std::optional<int> fixed = plan.tuning.fixedThreadCount();
    const std::vector<int> choices = fixed ? std::vector<int>{*fixed} : threadChoices();
    const QString first = candidates.isEmpty() ? kTinyEn : candidates.first();
    const Hyperparameters firstDimensions =
        SyntheticModel::dimensionsOf(first).value_or(SyntheticModel::tinyEn());
    const bool firstIsSmall = firstDimensions.audioLayers <= 4 && firstDimensions.textLayers <= 4;
    std::optional<double> best;
    int threads = choices.front();
    for (int count : choices) {
        checkStop(plan.stop);
        // A count whose decode already took longer than the best worst case cannot win.
        const double enough = best ? *best * kClearWin : std::numeric_limits<double>::infinity();
        const double worst =
            firstIsSmall
                ? p95(timed(measure, {first, firstDimensions, count, enough}, plan.repetitions))
                : predictedP95(plan, measure, first, firstDimensions, count);
        say(worst > enough ? QStringLiteral("%1, %2 thread(s), beside a busy core: over %3, "
                                            "cut short")
                                 .arg(shortName(first))
                                 .arg(count)
                                 .arg(secondsText(enough))
                           : QStringLiteral("%1, %2 thread(s), beside a busy core: p95 %3")
                                 .arg(shortName(first))
                                 .arg(count)
                                 .arg(secondsText(worst)));
        if (!best || worst < *best * kClearWin) {
            best = worst;
            threads = count;
        }
    }
    record.threads = threads;
    if (choices.size() > 1)
        say(QStringLiteral("decoding with %1 thread(s)").arg(threads));

    for (const QString& model : candidates) {
        checkStop(plan.stop);
        const std::optional<Hyperparameters> dimensions = SyntheticModel::dimensionsOf(model);
        if (!dimensions)
            continue;
        MachineSpeed::ModelSpeed speed;
        speed.identifier = model;
        if (model == first && best) // timed already, with the chosen thread count
            speed.decodeP95 = *best;
        else
            speed.decodeP95 = predictedP95(plan, measure, model, *dimensions, threads);
        record.models.append(speed);
        const bool fits = MachineSpeed::fitsBudget(speed, plan.gateWait);
        say(QStringLiteral("%1: decode p95 %2, card %3 after the last word%4")
                .arg(shortName(model), secondsText(speed.decodeP95),
                     secondsText(MachineSpeed::cardSeconds(speed, plan.gateWait)),
                     fits ? QString() : QStringLiteral(" — too slow; larger models not measured")));
        if (!fits)
            break;
    }
    record.measuredAt = QDateTime::currentDateTimeUtc();
    return record;
}

} // namespace quillet::whisper::SpeedCalibration
