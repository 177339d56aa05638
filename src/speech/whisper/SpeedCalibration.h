#pragma once

#include "speech/Cancellation.h"
#include "speech/MachineSpeed.h"
#include "speech/whisper/WhisperModelFile.h"
#include "speech/whisper/WhisperRecognizer.h"

#include <QStringList>

#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace quillet::whisper {

// Measures how fast this machine decodes each Whisper model, before any of them is
// downloaded: synthetic models of each model's dimensions (SyntheticModel) decode a fixed
// 4-second utterance with a fixed number of tokens, with the live session's tuning.
//
// Only models of one layer per side, and of three on one side, are built and timed; each
// added layer costs the same, so the real layer counts follow by a straight line. That keeps the
// memory to a fraction of the real models' and the whole measurement to seconds. Models are timed
// smallest first, and the first whose predicted time to the card misses the budget ends it: the
// larger ones would miss it too.
//
// The thread count is chosen first, on tiny.en, with a busy thread spinning beside the
// decodes as a call application would: ggml's threads wait for each other after every
// operation, and on a busy machine one descheduled thread stalls them all. The count with
// the better worst case wins, not the better median.
namespace SpeedCalibration {

// Decoded tokens per timed utterance: a 4-second question is about ten words, some fifteen
// tokens, and the decode ends on one more.
inline constexpr int kFixedTokens = 16;
inline constexpr double kUtteranceSeconds = 4.0;

// One configuration to time.
struct Trial {
    QString model;              // the catalog identifier it stands for
    Hyperparameters dimensions; // the model's, or cut to fewer layers
    int threads = 1;
    // Once a decode takes longer than this the trial's worst case is known to lose: the
    // remaining repetitions may be left out.
    double enough = std::numeric_limits<double>::infinity();
};

// Times `repetitions` decodes of the fixed utterance for a trial; seconds each. The seam where
// tests put their own times.
using Measure = std::function<std::vector<double>(const Trial& trial, int repetitions)>;
using Progress = std::function<void(const QString& step)>;

struct Plan {
    Tuning tuning; // the live session's; a fixed thread count there is kept, not chosen
    double gateWait = 0.35;
    // Decodes per trial: the worst case of three was often a quiet moment's on a shared
    // machine, and then decided the pick alone.
    int repetitions = 5;
    // Catalog identifiers, smallest first: the offered Whisper models.
    QStringList candidates;
    std::shared_ptr<const Cancellation> stop;
};

// The offered Whisper models, smallest first.
QStringList defaultCandidates();

// Thread counts worth comparing on this machine: one, and as many as the default takes or
// the cores allow (at most four).
std::vector<int> threadChoices();

// The real measurement: synthetic models loaded from memory, decoding while a busy thread
// spins beside them. A model stays loaded while the next trial has its dimensions.
Measure timedDecodes(const Tuning& tuning, std::shared_ptr<const Cancellation> stop);

// The worst of a few times (nearest-rank 95th percentile).
double p95(std::vector<double> seconds);

// Runs the measurement. The record carries the processor, the chosen thread count and the
// engine version. Throws SpeechError when stopped or when a trial fails.
MachineSpeed::Record run(const Plan& plan, const Measure& measure, const Progress& progress = {});

} // namespace SpeedCalibration
} // namespace quillet::whisper
