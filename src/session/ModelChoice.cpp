/*
 * Decides which speech model a load takes and watches whether a session's decodes keep up.
 * modelToLoad prefers this run's model, then the setting, and resolves "auto" from a speed
 * measurement that whenMeasured runs at most once per run. sessionStarted fixes the session's
 * model and resets the governor with a decode budget. decoded and backlog feed the governor, and
 * its verdicts become a notice naming a smaller model; for whisper models they are also handed to
 * the recognizer provider.
 */
#include "session/ModelChoice.h"

#include "speech/ModelCatalog.h"
#include "speech/Recognizer.h"
#include "speech/Transcriber.h"

#include <cstdio>
#include <utility>

namespace quillet {

ModelChoice::ModelChoice(std::shared_ptr<RecognizerProvider> recognizers, QString runModel,
                         Settings& settings, QObject* parent)
    : QObject(parent)
    , m_recognizers(std::move(recognizers))
    , m_runModel(std::move(runModel))
    , m_settings(settings) {}

void ModelChoice::setSpeechModel(const QString& model) {
    // Written before the comparison, so the setting is stored even when the value is unchanged;
    // only the signal is skipped.
    m_settings.write(Setting::speechModel, model);
    if (model == m_speechModel)
        return;
    m_speechModel = model;
    emit speechModelChanged();
}

void ModelChoice::setWarmLoadModel(bool on) {
    m_settings.write(Setting::warmLoadModel, on);
    if (on == m_warmLoadModel)
        return;
    m_warmLoadModel = on;
    emit warmLoadModelChanged();
}

void ModelChoice::markReady() {
    // Clears any earlier failure and notes whether there was one. A success after a failure
    // signals even when the model was already ready, because modelReadyChanged also stands for
    // loadFailure changing.
    const bool failedBefore = !std::exchange(m_loadFailure, QString()).isEmpty();
    if (m_modelReady && !failedBefore)
        return;
    m_modelReady = true;
    emit modelReadyChanged();
}

void ModelChoice::loadFailed(const QString& why) {
    // The same failure reported twice signals once; m_modelReady keeps its value, so a model
    // loaded earlier still reads as ready.
    if (m_loadFailure == why)
        return;
    m_loadFailure = why;
    emit modelReadyChanged();
}

void ModelChoice::setSpeedNotice(const QString& notice) {
    if (notice == m_speedNotice)
        return;
    m_speedNotice = notice;
    emit speedNoticeChanged();
}

std::optional<MachineSpeed::Record> ModelChoice::measuredSpeed() const {
    // Without a provider nothing is known, so automaticChoice works from nullopt.
    return m_recognizers ? m_recognizers->measuredSpeed() : std::nullopt;
}

QString ModelChoice::automaticModel() const {
    return ModelCatalog::automaticChoice(measuredSpeed(), m_trailingSilence);
}

QString ModelChoice::modelToLoad() const {
    // A run model wins over the setting, even when the setting is "auto".
    if (!m_runModel.isEmpty())
        return m_runModel;
    return ModelCatalog::isAutomatic(m_speechModel) ? automaticModel()
                                                    : ModelCatalog::modelForSetting(m_speechModel);
}

// "auto" with nothing known of this machine: its speed is measured first, on the
// recognizer's worker, before anything is downloaded.
bool ModelChoice::needsSpeedMeasurement() const {
    // m_speedMeasureTried makes this false after the first attempt, whether it failed or not, so
    // "auto" then falls back to the fixed choice.
    return !m_speedMeasureTried && m_runModel.isEmpty() &&
           ModelCatalog::isAutomatic(m_speechModel) && m_recognizers &&
           m_recognizers->canMeasureSpeed() && !measuredSpeed();
}

bool ModelChoice::mustMeasureFirst() const {
    return m_measuringSpeed || needsSpeedMeasurement();
}

void ModelChoice::whenMeasured(Transcriber& transcriber, std::function<void()> then) {
    // Stored before the early return: a request made while a measurement runs replaces the waiting
    // continuation, and only the newest one runs.
    m_afterMeasuring = std::move(then);
    if (m_measuringSpeed)
        return;
    m_speedMeasureTried = true;
    m_measuringSpeed = true;
    transcriber.measureSpeed(m_trailingSilence, {}, [this](const std::optional<QString>& error) {
        // Queued on this object: a report still pending when it is destroyed is dropped.
        QMetaObject::invokeMethod(
            this,
            [this, error] {
                // Without a measurement the fixed choice stands; the session goes on with it.
                if (error)
                    std::fprintf(stderr, "Quillet: measuring this machine's speed failed: %s\n",
                                 error->toUtf8().constData());
                // Cleared before the continuation runs, so a load started from it sees
                // mustMeasureFirst as false. The exchange empties m_afterMeasuring, so each
                // continuation runs once.
                m_measuringSpeed = false;
                if (std::function<void()> next = std::exchange(m_afterMeasuring, nullptr))
                    next();
            },
            Qt::QueuedConnection);
    });
}

// The seconds a decode may take for the card to come up in time; a model measured slower
// than that is held to its own measured pace instead (it was chosen knowingly).
double ModelChoice::decodeBudget(const QString& model) const {
    // With trailing silence 0.35 the budget is kCardBudget minus 0.35. A measured p95 larger than
    // that replaces it. The 0.1 s floor keeps the budget positive when the silence exceeds the
    // card budget.
    double budget = MachineSpeed::kCardBudget - m_trailingSilence;
    if (const std::optional<MachineSpeed::Record> measured = measuredSpeed())
        if (const MachineSpeed::ModelSpeed* speed = measured->find(model))
            budget = std::max(budget, speed->decodeP95);
    return std::max(budget, 0.1);
}

void ModelChoice::sessionStarted() {
    // Fixed at session start, so a setting changed mid-session does not change which model
    // fellBehind treats as current.
    m_sessionModel = modelToLoad();
    m_governor.reset(decodeBudget(m_sessionModel));
    setSpeedNotice(QString());
}

void ModelChoice::decoded(double seconds) {
    // A verdict comes back only when the governor judges the session behind; each verdict rewrites
    // the notice.
    if (const auto verdict = m_governor.decoded(seconds))
        fellBehind(*verdict);
}

void ModelChoice::backlog(int depth) {
    if (const auto verdict = m_governor.backlog(depth))
        fellBehind(*verdict);
}

void ModelChoice::fellBehind(const DecodeGovernor::Verdict& verdict) {
    const std::optional<ModelCatalog::Model> current = ModelCatalog::find(m_sessionModel);
    // A session model missing from the catalog gets tiny.en suggested; no smaller model means the
    // current one is already the smallest.
    const std::optional<ModelCatalog::Model> smaller =
        current ? ModelCatalog::smallerModel(current->identifier)
                : ModelCatalog::find(QStringLiteral("openai_whisper-tiny.en"));
    if (smaller)
        setSpeedNotice(
            QStringLiteral("Transcription is falling behind — choose %1 in Settings › General › "
                           "Speech model.")
                .arg(smaller->shortName));
    else
        setSpeedNotice(QStringLiteral("Transcription is falling behind, even with the smallest "
                                      "model — close other busy programs."));
    // Remembered, so that "auto" passes over this model from the next session on.
    if (current && current->engine == ModelCatalog::Engine::whisper && m_recognizers)
        if (const std::optional<QString> error =
                m_recognizers->rememberFellBehind(current->identifier, verdict.decodeP95))
            std::fprintf(stderr,
                         "Quillet: the slow model is passed over for this run only; it could not "
                         "be kept: %s\n",
                         error->toUtf8().constData());
}

} // namespace quillet
