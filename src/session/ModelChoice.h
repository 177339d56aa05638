#pragma once

#include "session/DecodeGovernor.h"
#include "session/Settings.h"
#include "speech/MachineSpeed.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace quillet {

class RecognizerProvider;
class Transcriber;

// Which speech model a session decodes with: the "speechModel" setting or this run's choice,
// what "auto" stands for on this machine (measured once, before anything is downloaded), the
// early-load setting, and the watch over a session's decodes that says when the model is too
// slow for the speech. Main thread only.
class ModelChoice : public QObject {
    Q_OBJECT
public:
    // `runModel`: this run's model over the setting's; empty: the setting's.
    ModelChoice(std::shared_ptr<RecognizerProvider> recognizers, QString runModel,
                Settings& settings, QObject* parent = nullptr);

    // "auto" or a model identifier (a short name such as base.en too).
    const QString& speechModel() const { return m_speechModel; }
    void setSpeechModel(const QString& model); // stored; takes effect with the next load
    bool warmLoadModel() const { return m_warmLoadModel; }
    void setWarmLoadModel(bool on); // stored only; the caller starts the load
    bool modelReady() const { return m_modelReady; }
    void markReady(); // the model has been loaded
    // Why the last load failed, until a load succeeds; empty: none failed.
    const QString& loadFailure() const { return m_loadFailure; }
    void loadFailed(const QString& why);
    // Set when transcription fell behind the speech in this session, naming a smaller model.
    const QString& speedNotice() const { return m_speedNotice; }
    void setSpeedNotice(const QString& notice);

    // The model the next load takes.
    QString modelToLoad() const;
    // The model "auto" stands for, and whether this machine's speed has been measured.
    QString automaticModel() const;
    bool speedMeasured() const { return measuredSpeed().has_value(); }
    // The gate's wait for silence, part of the time a card may take.
    void setTrailingSilence(double seconds) { m_trailingSilence = seconds; }

    // Whether a load must wait for this machine's speed to be measured.
    bool mustMeasureFirst() const;
    // Measures this machine's speed on `transcriber` (unless a measurement runs already), then
    // runs `then` on the main thread. A later request replaces the waiting one.
    void whenMeasured(Transcriber& transcriber, std::function<void()> then);

    // A listening session starts with the model just loaded: its decodes are watched afresh.
    void sessionStarted();
    // A decode of the session took `seconds`; the queue holds `depth` utterances.
    void decoded(double seconds);
    void backlog(int depth);

signals:
    void speechModelChanged();
    void warmLoadModelChanged();
    void modelReadyChanged(); // also when a load failed
    void speedNoticeChanged();

private:
    bool needsSpeedMeasurement() const;
    std::optional<MachineSpeed::Record> measuredSpeed() const;
    double decodeBudget(const QString& model) const;
    void fellBehind(const DecodeGovernor::Verdict& verdict);

    std::shared_ptr<RecognizerProvider> m_recognizers;
    QString m_runModel;
    Settings& m_settings;
    QString m_speechModel = QStringLiteral("auto");
    bool m_warmLoadModel = false;
    bool m_modelReady = false;
    QString m_loadFailure;
    QString m_speedNotice;
    double m_trailingSilence = 0.35;
    // This machine's speed is measured at most once per run: a failed measurement leaves the
    // fixed automatic choice for the rest of it.
    bool m_speedMeasureTried = false;
    bool m_measuringSpeed = false;
    std::function<void()> m_afterMeasuring; // what waits for the measurement
    DecodeGovernor m_governor;
    QString m_sessionModel; // the model the listening session decodes with
};

} // namespace quillet
