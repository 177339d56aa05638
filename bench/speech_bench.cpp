// Time to transcribe a 3-second utterance with whisper.cpp, on random-weight models of the real
// dimensions of tiny.en, base.en and large-v3-turbo, for each audio-context mode, thread count
// and flash attention on or off; with the load time and peak memory of each model. Random
// weights never stop by themselves, so every decode samples a fixed 32 tokens in a single pass
// (no temperature fallbacks). Models are written to a temporary folder and deleted afterwards.
//
// "calibrate" runs the program's own measurement of this machine instead (what listening with
// "auto" and `quillet models --calibrate` run) and prints its figures, its pick and its wall
// time; nothing is saved.
//
//   bench_speech [tiny.en] [base.en] [small.en] [large-v3-turbo]   (all without arguments)
//   bench_speech calibrate
#include "speech/MachineSpeed.h"
#include "speech/ModelCatalog.h"
#include "speech/whisper/SpeedCalibration.h"
#include "speech/whisper/SyntheticModel.h"
#include "speech/whisper/WhisperRecognizer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

using namespace quillet;
using quillet::whisper::Tuning;

namespace {

constexpr int kFixedTokens = 32;

struct ModelCase {
    const char* name;
    whisper::Hyperparameters hyperparameters;
    int repetitions;
    bool compareThreads;
};

std::vector<float> threeSeconds() {
    std::vector<float> samples(48000);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.2f * float(std::sin(double(i) * 0.05));
    return samples;
}

// Peak resident memory since the last reset, in MiB.
double peakMiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

void resetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

const char* modeName(Tuning::AudioContext mode) {
    switch (mode) {
    case Tuning::AudioContext::Full:
        return "full 30 s window";
    case Tuning::AudioContext::Standard:
        return "standard (>= 10 s)";
    case Tuning::AudioContext::Fitted:
        return "fitted (fast mode)";
    }
    return "";
}

double medianMs(whisper::WhisperRecognizer& recognizer, const std::vector<float>& audio,
                int repetitions) {
    DecodingOptions options;
    options.temperatureFallbackCount = 0;
    std::vector<double> times;
    for (int i = 0; i < repetitions; ++i) {
        QElapsedTimer timer;
        timer.start();
        recognizer.transcribe(audio, options);
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void run(const ModelCase& model, const QString& folder) {
    const QString path = folder + QStringLiteral("/") + QString::fromLatin1(model.name) + ".bin";
    QElapsedTimer timer;
    timer.start();
    if (!whisper::SyntheticModel::write(path, model.hyperparameters)) {
        std::printf("%s: cannot write the model\n", model.name);
        return;
    }
    const double fileMiB = double(QFile(path).size()) / (1024.0 * 1024.0);
    std::printf("\n== %s (q8_0, %.0f MiB file, written in %.1f s)\n", model.name, fileMiB,
                double(timer.elapsed()) / 1000.0);

    resetPeak();
    Tuning tuning;
    tuning.tokensPerSecond = 0;
    tuning.minimumTokens = kFixedTokens;
    timer.restart();
    whisper::WhisperRecognizer recognizer(path, tuning);
    std::printf("load: %.0f ms\n", double(timer.nsecsElapsed()) / 1e6);
    const std::vector<float> audio = threeSeconds();
    timer.restart();
    DecodingOptions singlePass;
    singlePass.temperatureFallbackCount = 0;
    recognizer.transcribe(std::vector<float>(8000, 0.0f), singlePass); // warm-up
    std::printf("warm-up (0.5 s of silence): %.0f ms\n", double(timer.nsecsElapsed()) / 1e6);

    std::vector<int> threadCounts{1};
    if (model.compareThreads)
        threadCounts.push_back(2);
    for (const auto mode : {Tuning::AudioContext::Full, Tuning::AudioContext::Standard,
                            Tuning::AudioContext::Fitted}) {
        for (int threads : threadCounts) {
            for (bool flash : {true, false}) {
                if (!flash && (mode != Tuning::AudioContext::Standard || !model.compareThreads))
                    continue; // flash attention is compared once, on the default mode
                Tuning t = tuning;
                t.audioContext = mode;
                t.threads = threads;
                t.flashAttention = flash;
                if (!flash) {
                    // Flash attention is fixed when the model loads.
                    whisper::WhisperRecognizer plain(path, t);
                    plain.transcribe(std::vector<float>(8000, 0.0f), singlePass);
                    std::printf("3 s utterance, %-20s %d thread(s), flash off: %7.0f ms\n",
                                modeName(mode), threads, medianMs(plain, audio, model.repetitions));
                    continue;
                }
                recognizer.setTuning(t);
                std::printf("3 s utterance, %-20s %d thread(s), flash on:  %7.0f ms\n",
                            modeName(mode), threads,
                            medianMs(recognizer, audio, model.repetitions));
            }
        }
    }
    Tuning oneToken = tuning;
    oneToken.minimumTokens = 1;
    recognizer.setTuning(oneToken);
    std::printf("encoder and prompt only (1 token), standard, %d thread(s): %.0f ms\n",
                oneToken.threadCount(), medianMs(recognizer, audio, model.repetitions));
    std::printf("peak memory: %.0f MiB\n", peakMiB());
    std::fflush(stdout);
}

} // namespace

// The program's measurement with the live tuning, as a session with "auto" runs it.
int calibrate() {
    const whisper::Tuning live;
    whisper::SpeedCalibration::Plan plan;
    plan.tuning = live;
    plan.gateWait = 0.35;
    QElapsedTimer timer;
    timer.start();
    // Every trial's times too, to see the noise the figures are made of.
    const whisper::SpeedCalibration::Measure timed =
        whisper::SpeedCalibration::timedDecodes(live, nullptr);
    const auto traced = [&](const whisper::SpeedCalibration::Trial& trial, int repetitions) {
        const std::vector<double> times = timed(trial, repetitions);
        std::printf("          %s %d/%d layers, %d thread(s):",
                    qPrintable(ModelCatalog::find(trial.model)->shortName),
                    trial.dimensions.audioLayers, trial.dimensions.textLayers, trial.threads);
        for (double t : times)
            std::printf(" %.0f", t * 1000.0);
        std::printf(" ms\n");
        return times;
    };
    const MachineSpeed::Record record =
        whisper::SpeedCalibration::run(plan, traced, [&](const QString& step) {
            std::printf("%6.2f s  %s\n", double(timer.elapsed()) / 1000.0, qPrintable(step));
            std::fflush(stdout);
        });
    std::printf("\n%s, whisper.cpp %s, %d thread(s)\n", qPrintable(record.processor),
                qPrintable(record.engineVersion), record.threads);
    for (const MachineSpeed::ModelSpeed& speed : record.models)
        std::printf("  %-16s decode p95 %.3f s, card %.3f s after the last word\n",
                    qPrintable(ModelCatalog::find(speed.identifier)->shortName), speed.decodeP95,
                    MachineSpeed::cardSeconds(speed, plan.gateWait));
    std::printf(
        "pick: %s; calibration wall time %.2f s; peak memory %.0f MiB\n",
        qPrintable(ModelCatalog::find(MachineSpeed::pick(record, plan.gateWait))->shortName),
        double(timer.elapsed()) / 1000.0, peakMiB());
    return 0;
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList wanted = app.arguments().mid(1);
    if (wanted == QStringList{QStringLiteral("calibrate")})
        return calibrate();
    const std::vector<ModelCase> cases{
        {"tiny.en", whisper::SyntheticModel::tinyEn(), 5, true},
        {"base.en", whisper::SyntheticModel::baseEn(), 3, true},
        {"small.en", whisper::SyntheticModel::smallEn(), 1, false},
        {"large-v3-turbo", whisper::SyntheticModel::largeV3Turbo(), 1, false},
    };
    QTemporaryDir folder; // removed with everything in it at the end
    for (const ModelCase& model : cases)
        if (wanted.isEmpty() || wanted.contains(QString::fromLatin1(model.name)))
            run(model, folder.path());
    return 0;
}
