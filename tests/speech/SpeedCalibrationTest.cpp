#include "speech/whisper/SpeedCalibration.h"
#include "speech/ModelCatalog.h"
#include "speech/whisper/SyntheticModel.h"
#include "speech/whisper/WhisperBackend.h"
#include "speech/whisper/WhisperModelFile.h"
#include "speech/whisper/WhisperRecognizer.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <cmath>

#include <QFile>
#include <QFileInfo>

using namespace quillet;
using namespace quillet::whisper;
using namespace quillet::test;

namespace {

const QString kTiny = QStringLiteral("openai_whisper-tiny.en");
const QString kBase = QStringLiteral("openai_whisper-base.en");
const QString kSmall = QStringLiteral("openai_whisper-small.en");
const QString kLarge = QString::fromLatin1(ModelCatalog::kDefaultModel);

// Decode times that grow with the width squared and the layer count, like the real ones,
// scaled by `slowness`; `threadFactor` scales a decode on more than one thread. Every trial
// is noted.
struct FakeTimes {
    explicit FakeTimes(double slower = 1, double onThreads = 1)
        : slowness(slower)
        , threadFactor(onThreads) {}
    double slowness;
    double threadFactor;
    QStringList trials;

    static double cost(const Hyperparameters& h) {
        const double width = double(h.audioState) / 384.0;
        return 0.01 + 0.002 * width * width * (h.audioLayers + h.textLayers);
    }
    SpeedCalibration::Measure measure() {
        return [this](const SpeedCalibration::Trial& trial, int repetitions) {
            trials << QStringLiteral("%1 %2/%3 x%4")
                          .arg(ModelCatalog::find(trial.model)->shortName)
                          .arg(trial.dimensions.audioLayers)
                          .arg(trial.dimensions.textLayers)
                          .arg(trial.threads);
            const double t =
                slowness * cost(trial.dimensions) * (trial.threads > 1 ? threadFactor : 1.0);
            // The worst repetition is what counts.
            std::vector<double> times(std::size_t(repetitions), t * 0.8);
            times.back() = t;
            return times;
        };
    }
};

SpeedCalibration::Plan plan(int threads = 1) {
    SpeedCalibration::Plan p;
    p.tuning.threads = threads;
    p.gateWait = 0.35;
    return p;
}

class ThreadSettingCleared : public testing::Test {
protected:
    void SetUp() override {
        m_saved = qgetenv("QUILLET_WHISPER_THREADS");
        qunsetenv("QUILLET_WHISPER_THREADS");
    }
    void TearDown() override {
        if (!m_saved.isNull())
            qputenv("QUILLET_WHISPER_THREADS", m_saved);
    }

private:
    QByteArray m_saved;
};

} // namespace

// Slower decodes make the pick smaller; extrapolating from cuts of one and three layers predicts
// the real depth of each model exactly when each layer costs the same.
TEST(SpeedCalibration, SlowerDecodesPickASmallerModel) {
    const struct {
        double slowness;
        QString expected;
        QStringList measured; // the larger ones are never timed
    } cases[] = {
        {0.5, kLarge, {kTiny, kBase, kSmall, kLarge}},
        {1, kSmall, {kTiny, kBase, kSmall, kLarge}},
        {4, kBase, {kTiny, kBase, kSmall}},
        {15, kTiny, {kTiny, kBase}},
        {30, kTiny, {kTiny}}, // not even the smallest fits: still the smallest
    };
    for (const auto& c : cases) {
        FakeTimes times{c.slowness};
        const MachineSpeed::Record record = SpeedCalibration::run(plan(), times.measure(), {});
        EXPECT_EQ(MachineSpeed::pick(record, 0.35), c.expected) << c.slowness;
        QStringList measured;
        for (const MachineSpeed::ModelSpeed& speed : record.models) {
            measured << speed.identifier;
            const Hyperparameters full = *SyntheticModel::dimensionsOf(speed.identifier);
            const double exact = c.slowness * FakeTimes::cost(full);
            if (MachineSpeed::fitsBudget(speed, 0.35)) {
                EXPECT_NEAR(speed.decodeP95, exact, 1e-9) << speed.identifier.toStdString();
            } else {
                // Over the budget on its encoder alone: its decoder is not timed.
                EXPECT_GT(speed.decodeP95, 0.55) << speed.identifier.toStdString();
                EXPECT_LE(speed.decodeP95, exact + 1e-9) << speed.identifier.toStdString();
            }
        }
        EXPECT_EQ(measured, c.measured) << c.slowness;
        EXPECT_EQ(record.threads, 1);
        EXPECT_FALSE(record.processor.isEmpty());
        EXPECT_FALSE(record.engineVersion.isEmpty());
        // Only cut models of the larger sizes are built; tiny.en is timed as it is.
        for (const QString& trial : times.trials)
            EXPECT_TRUE(trial.startsWith("tiny.en 4/4") || trial.contains(" 1/1 ") ||
                        trial.contains(" 3/1 ") || trial.contains(" 1/3 "))
                << trial.toStdString();
    }
}

// Under a competing load more threads must win clearly on the worst case; a fixed count is
// kept as it is.
TEST_F(ThreadSettingCleared, TheThreadCountIsChosenByTheWorstCase) {
    if (SpeedCalibration::threadChoices().size() < 2)
        GTEST_SKIP() << "one core: nothing to choose";
    const int most = SpeedCalibration::threadChoices().back();
    const struct {
        double threadFactor;
        int expected;
    } cases[] = {{2.7, 1}, {0.95, 1}, {0.5, most}};
    for (const auto& c : cases) {
        FakeTimes times{1, c.threadFactor};
        const MachineSpeed::Record record = SpeedCalibration::run(plan(0), times.measure(), {});
        EXPECT_EQ(record.threads, c.expected) << c.threadFactor;
        EXPECT_EQ(times.trials.filter(QStringLiteral("tiny.en 4/4")).size(),
                  qsizetype(SpeedCalibration::threadChoices().size()))
            << "tiny.en once per count, its chosen figure reused";
        for (const QString& trial : times.trials.filter(QStringLiteral("base.en")))
            EXPECT_TRUE(trial.endsWith(QStringLiteral("x%1").arg(c.expected)))
                << trial.toStdString();
    }

    FakeTimes fixed{1, 0.5};
    SpeedCalibration::Plan three = plan(3);
    EXPECT_EQ(SpeedCalibration::run(three, fixed.measure(), {}).threads, 3);
    qputenv("QUILLET_WHISPER_THREADS", "2");
    EXPECT_EQ(SpeedCalibration::run(plan(0), fixed.measure(), {}).threads, 2);
}

TEST_F(ThreadSettingCleared, TheThreadCountGoesFromExplicitToSettingToMeasuredToDefault) {
    const struct {
        int threads;
        const char* setting;
        int measured;
        int expected;
    } cases[] = {
        {3, "2", 1, 3},
        {0, "2", 1, 2},
        {0, nullptr, 1, 1},
        {0, "junk", 2, 2},
        {0, nullptr, 0, Tuning::defaultThreadCount()},
    };
    for (const auto& c : cases) {
        if (c.setting)
            qputenv("QUILLET_WHISPER_THREADS", c.setting);
        else
            qunsetenv("QUILLET_WHISPER_THREADS");
        Tuning tuning;
        tuning.threads = c.threads;
        tuning.measuredThreads = c.measured;
        EXPECT_EQ(tuning.threadCount(), c.expected) << c.threads << " " << c.measured;
    }
}

TEST(SpeedCalibration, AStoppedMeasurementThrowsAndSavesNothing) {
    TempHome home;
    WhisperBackend backend({}, {}, home.file("calibration.json"));
    FakeTimes times;
    backend.setMeasure(times.measure());
    const auto stop = std::make_shared<Cancellation>();
    stop->cancel();
    EXPECT_THROW(backend.measureSpeed(0.35, {}, stop), SpeechError);
    EXPECT_FALSE(backend.measuredSpeed());
}

// The backend keeps the measurement for this machine; a session that fell behind marks its
// model so that the pick passes over it; a broken file is as good as none.
TEST(SpeedCalibration, TheBackendKeepsTheMeasurementAndWhatFellBehind) {
    TempHome home;
    const QString file = home.file("calibration.json");
    WhisperBackend backend({}, {}, file);
    FakeTimes times{1};
    backend.setMeasure(times.measure());
    QStringList steps;
    const MachineSpeed::Record measured =
        backend.measureSpeed(0.35, [&](const QString& step) { steps << step; }, {});
    EXPECT_FALSE(steps.isEmpty());
    ASSERT_EQ(backend.measuredSpeed(), measured);
    EXPECT_EQ(ModelCatalog::automaticChoice(backend.measuredSpeed(), 0.35), kSmall);

    ASSERT_FALSE(backend.rememberFellBehind(kSmall, 1.4));
    const std::optional<MachineSpeed::Record> after = backend.measuredSpeed();
    ASSERT_TRUE(after);
    EXPECT_TRUE(after->find(kSmall)->fellBehind);
    EXPECT_DOUBLE_EQ(after->find(kSmall)->decodeP95, 1.4);
    EXPECT_EQ(ModelCatalog::automaticChoice(after, 0.35), kBase);

    writeFile(file, "{\"format\":1,\"machines\":[{");
    EXPECT_FALSE(backend.measuredSpeed());
    // Never measured: what the session saw is the first thing known, in its place by size.
    ASSERT_FALSE(backend.rememberFellBehind(kBase, 0.9));
    EXPECT_EQ(ModelCatalog::automaticChoice(backend.measuredSpeed(), 0.35), kTiny);
}

// A measurement that cannot be kept is still this run's: the model it found too slow is not
// loaded just because the file could not be written. The record is only as good as what can be
// read back.
TEST(SpeedCalibration, AMeasurementThatCannotBeSavedIsUsedForThisRun) {
    TempHome home;
    // A file where the folder should be: no save can succeed, whoever runs it.
    writeFile(home.file("blocked"), "not a folder");
    const QString file = home.file("blocked/calibration.json");
    WhisperBackend backend({}, {}, file);
    FakeTimes times{1};
    backend.setMeasure(times.measure());
    QStringList steps;
    MachineSpeed::Record measured;
    ASSERT_NO_THROW(
        measured = backend.measureSpeed(0.35, [&](const QString& step) { steps << step; }, {}));
    ASSERT_TRUE(backend.unsavedBecause());
    EXPECT_TRUE(backend.unsavedBecause()->contains(file))
        << backend.unsavedBecause()->toStdString();
    EXPECT_TRUE(steps.join('\n').contains("for this run only")) << steps.join('\n').toStdString();
    EXPECT_EQ(backend.measuredSpeed(), measured);
    EXPECT_EQ(ModelCatalog::automaticChoice(backend.measuredSpeed(), 0.35), kSmall);
    EXPECT_FALSE(QFileInfo::exists(file));

    // What fell behind is kept with it, in memory too.
    EXPECT_TRUE(backend.rememberFellBehind(kSmall, 1.4));
    ASSERT_TRUE(backend.measuredSpeed());
    EXPECT_TRUE(backend.measuredSpeed()->find(kSmall)->fellBehind);
    EXPECT_EQ(ModelCatalog::automaticChoice(backend.measuredSpeed(), 0.35), kBase);
}

// A record is for the machine it was taken on: its core count keys it, and a thread count it
// carries never exceeds this machine's cores.
TEST_F(ThreadSettingCleared, AStoredThreadCountIsCappedAtThisMachinesCores) {
    TempHome home;
    const QString file = home.file("calibration.json");
    const int cores = MachineSpeed::coreCount();
    const auto stored = [&](int threads, int recordCores) {
        MachineSpeed::Record record{MachineSpeed::processorName(),
                                    threads,
                                    engineVersion(),
                                    QDateTime::currentDateTimeUtc(),
                                    {{kTiny, 0.2, false}}};
        record.cores = recordCores;
        QFile::remove(file);
        EXPECT_FALSE(MachineSpeed::Store(file).save(record));
    };
    WhisperBackend backend({}, {}, file);

    stored(64, 0); // an older file: no core count, a thread count from a bigger machine
    ASSERT_TRUE(backend.measuredSpeed());
    EXPECT_EQ(backend.measuredSpeed()->threads, cores);

    stored(1, cores + 8); // another machine with the same processor name
    EXPECT_FALSE(backend.measuredSpeed()) << "measured anew on this machine";

    stored(1, cores);
    ASSERT_TRUE(backend.measuredSpeed());
    EXPECT_EQ(backend.measuredSpeed()->threads, 1);

    Tuning tuning;
    tuning.measuredThreads = 64;
    EXPECT_EQ(tuning.threadCount(), std::min(64, cores));

    // A fresh measurement records the cores it was taken with.
    FakeTimes times{1};
    backend.setMeasure(times.measure());
    QFile::remove(file);
    EXPECT_EQ(backend.measureSpeed(0.35, {}, {}).cores, cores);
    EXPECT_EQ(MachineSpeed::Store(file)
                  .find(MachineSpeed::processorName(), engineVersion(), std::nullopt, cores)
                  ->cores,
              cores);
}

// The real timing on the smallest synthetic model: it loads from memory and decodes.
TEST(SpeedCalibration, RealDecodesOfASyntheticModelAreTimed) {
    Tuning tuning;
    tuning.threads = 1;
    const SpeedCalibration::Measure measure = SpeedCalibration::timedDecodes(tuning, nullptr);
    const std::vector<double> times = measure({kTiny, SyntheticModel::tiny(), 1}, 2);
    ASSERT_EQ(times.size(), 2u);
    for (double t : times)
        EXPECT_TRUE(std::isfinite(t) && t > 0) << t;
    EXPECT_DOUBLE_EQ(SpeedCalibration::p95({0.3, 0.1, 0.2}), 0.3);
}

TEST(Repetition, ALoopingDecodeIsToldFromSpeech) {
    const struct {
        const char* text;
        bool repetitive;
    } cases[] = {
        {"So what broke in production?", false},
        {"No, no, no, that was the staging database.", false},
        {"very very very good", false},
        {"the the the the", true},
        {"I think I think I think so", true},
        {"we rolled back, we rolled back, we rolled back the deploy", true},
        {"Thank you. Thank you. Thank you.", true},
        {"", false},
        {"And then we tried the cache and then we tried the queue and then the team.", false},
        {"la la la la la la la la la la la la la la la la la la la la", true},
        {"ok? ok? ok? ok? ok? ok? ok? ok? ok? ok? ok? ok? ok? ok? ok? ok? ok? ok?", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(looksRepetitive(QString::fromUtf8(c.text)), c.repetitive) << c.text;
}

// A model whose every token reads "again" loops whatever it hears: with the fitted window its
// decode is done again with the standard one; with the standard window, or the guard off, once.
TEST(Repetition, AFittedDecodeThatRepeatsItselfIsDecodedAgainWithTheStandardWindow) {
    const QByteArray model = SyntheticModel::bytes(SyntheticModel::tiny(), {1, "again"});
    std::vector<float> audio(16000);
    for (std::size_t i = 0; i < audio.size(); ++i)
        audio[i] = 0.2f * float(std::sin(double(i) * 0.05));
    DecodingOptions options;
    options.temperatureFallbackCount = 0;
    const struct {
        Tuning::AudioContext window;
        bool guard;
        int passes;
    } cases[] = {
        {Tuning::AudioContext::Fitted, true, 2},
        {Tuning::AudioContext::Fitted, false, 1},
        {Tuning::AudioContext::Standard, true, 1},
    };
    for (const auto& c : cases) {
        Tuning tuning;
        tuning.threads = 1;
        tuning.audioContext = c.window;
        tuning.repetitionGuard = c.guard;
        WhisperRecognizer recognizer(WhisperRecognizer::FromMemory{}, model, tuning);
        const QStringList texts = recognizer.transcribe(audio, options);
        EXPECT_TRUE(looksRepetitive(texts.join(' '))) << texts.join(' ').toStdString();
        EXPECT_EQ(recognizer.lastDecode().passes, c.passes) << int(c.window) << c.guard;
        EXPECT_EQ(recognizer.lastDecode().repeatedItself, c.passes == 2);
    }
    EXPECT_EQ(Tuning().audioContext, Tuning::AudioContext::Fitted) << "the live default";
}

// Files written from the same bytes pass the checks every downloaded model goes through.
TEST(SyntheticModel, TheModelsHaveThePublishedDimensions) {
    TempHome home;
    const QString path = home.file("tiny.en.bin");
    ASSERT_TRUE(SyntheticModel::write(path, SyntheticModel::tinyEn()));
    const Hyperparameters checked = checkModelFile(path);
    EXPECT_EQ(checked.fileType, 7) << "q8_0";
    EXPECT_EQ(checked.audioLayers, 4);
    for (const QString& id : {kTiny, kBase, kSmall, kLarge})
        EXPECT_TRUE(SyntheticModel::dimensionsOf(id)) << id.toStdString();
    EXPECT_EQ(SyntheticModel::smallEn().audioState, 768);
    EXPECT_EQ(SyntheticModel::largeV3Turbo().textLayers, 4);
    EXPECT_FALSE(SyntheticModel::dimensionsOf(ModelCatalog::kPocketSphinxModel));
}
