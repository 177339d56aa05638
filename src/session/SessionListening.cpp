// The listening lifecycle: the model, both captures with their gates, the transcription queue's
// reports, the notices about the call audio, stopping and the debrief that follows.
#include "session/SessionViewModel.h"

#include "core/ProductFolder.h"
#include "records/LastDebrief.h"
#include "records/SessionLog.h"
#include "session/TextMatching.h"
#include "speech/ModelCatalog.h"
#include "speech/Transcriber.h"

#include <cstdio>

namespace quillet {

namespace {

const QString kMicrophoneDenied =
    QStringLiteral("Microphone access denied — grant it in System Settings › Privacy & Security.");
const QString kNoCallApp = QStringLiteral(
    "No call app detected (Zoom, Teams, Slack, Webex, or a browser for Meet). Start the call, then "
    "Listen again.");
const QString kCallAudioOff = QStringLiteral(" Mic is listening; interviewer audio is off.");
const QString kMicrophoneMissing =
    QStringLiteral("The selected microphone isn't connected — using the system default.");
const QString kMicrophoneGone = QStringLiteral(
    "The microphone was disconnected and no other is left — listening to the call only.");
const QString kNothingLeft =
    QStringLiteral("Interviewer audio stopped, and no microphone is left. Listen again to "
                   "reconnect.");
const QString kNoListening = QStringLiteral(
    "Listening needs the sound server and a speech recognizer, and this run has neither.");
const QString kMeasuringSpeed = QStringLiteral("Measuring this machine's speed…");

// Early cards: the interviewer's open utterance is looked at once it holds this much audio, and
// again after each further step.
constexpr double kFirstLookSeconds = 1.0;
constexpr double kLookStepSeconds = 0.7;

// Opens nothing; used when the surroundings gave no opener.
class NoOpener final : public FileOpener {
public:
    bool openFile(const QString&) override { return false; }
};

bool isLoading(const Status& status) {
    return status.kind == Status::Kind::downloadingModel ||
           status.kind == Status::Kind::preparingModel;
}

} // namespace

void SessionViewModel::onMainThread(std::function<void()> job) {
    // Queued on this object: a call still pending when the controller is destroyed is dropped.
    QMetaObject::invokeMethod(this, std::move(job), Qt::QueuedConnection);
}

void SessionViewModel::setStatus(Status status) {
    assign(m_status, std::move(status), &SessionViewModel::statusChanged);
}

void SessionViewModel::setSpeedNotice(const QString& notice) {
    assign(m_speedNotice, notice, &SessionViewModel::speedNoticeChanged);
}

void SessionViewModel::setMicLevel(float level) {
    assign(m_micLevel, level, &SessionViewModel::micLevelChanged);
}

// --- starting ----------------------------------------------------------------------------------

void SessionViewModel::toggleListening() {
    if (std::exchange(m_listenAfterWarmLoad, false))
        return; // asked twice while the warm load runs: the second withdraws the first
    if (m_status.kind == Status::Kind::listening)
        stopListening();
    else
        startListening();
}

void SessionViewModel::startListening() {
    if (m_warmLoading && isLoading(m_status)) {
        m_listenAfterWarmLoad = true; // started as soon as the model is ready
        return;
    }
    if (m_status.kind != Status::Kind::idle && m_status.kind != Status::Kind::failed)
        return; // a load or a session is already under way
    if (!m_services.audio || !m_transcriber)
        return setStatus(Status::failed(kNoListening));
    if (!m_services.audio->microphoneAccessGranted())
        return setStatus(Status::failed(kMicrophoneDenied));
    setStatus(firstLoadStatus());
    m_lastDecodeSeconds = 0; // the model may be another: looks are tried until it is timed
    wireTranscriber();
    if (m_keepSessionAudio) {
        const QString audio = m_services.audioDirectory.isEmpty() ? ProductFolder::audioDirectory()
                                                                  : m_services.audioDirectory;
        m_transcriber->setRetainDirectory(audio + QStringLiteral("/session-") +
                                          fileStamp(m_services.scheduler->now()));
    } else {
        m_transcriber->setRetainDirectory(std::nullopt);
    }
    loadModel(true);
}

void SessionViewModel::wireTranscriber() {
    m_transcriber->setOnLine([this](Speaker who, const QString& text) {
        onMainThread([this, who, text] { ingest(who, text); });
    });
    m_transcriber->setOnDropped([this](Speaker who, const QString& text) {
        onMainThread([this, who, text] { m_log->dropped(who, text); });
    });
    m_transcriber->setOnBusyChange([this](bool busy) {
        onMainThread(
            [this, busy] { assign(m_transcribing, busy, &SessionViewModel::transcribingChanged); });
    });
    m_transcriber->setOnDecoded([this](Speaker who, const Transcriber::Decoded& decoded) {
        UtteranceTiming timing{who,
                               {},
                               decoded.gate.closingSilence,
                               decoded.queueWait,
                               decoded.decode,
                               std::nullopt,
                               std::nullopt};
        const auto speechEnd =
            decoded.gate.closedAt - std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                        std::chrono::duration<double>(decoded.gate.closingSilence));
        onMainThread([this, timing, speechEnd, at = decoded.finishedAt]() mutable {
            if (timing.who == Speaker::them && m_earlyCardAt)
                timing.earlyCardLead =
                    std::chrono::duration<double>(speechEnd - *std::exchange(m_earlyCardAt, {}))
                        .count();
            m_lastDecodeSeconds = timing.decode;
            if (m_status.kind == Status::Kind::listening)
                if (const auto verdict = m_governor.decoded(timing.decode))
                    fellBehind(*verdict);
            utteranceDecoded(timing, at);
        });
    });
    m_transcriber->setOnQueueDepth([this](int depth) {
        onMainThread([this, depth] {
            assign(m_transcriptionBacklog, depth, &SessionViewModel::transcriptionBacklogChanged);
            if (m_status.kind == Status::Kind::listening)
                if (const auto verdict = m_governor.backlog(depth))
                    fellBehind(*verdict);
        });
    });
}

std::optional<MachineSpeed::Record> SessionViewModel::measuredSpeed() const {
    return m_services.recognizers ? m_services.recognizers->measuredSpeed() : std::nullopt;
}

QString SessionViewModel::automaticModel() const {
    return ModelCatalog::automaticChoice(measuredSpeed(), m_vadTrailingSilence);
}

QString SessionViewModel::modelToLoad() const {
    if (!m_services.model.isEmpty())
        return m_services.model;
    return ModelCatalog::isAutomatic(m_speechModel) ? automaticModel()
                                                    : ModelCatalog::modelForSetting(m_speechModel);
}

// "auto" with nothing known of this machine: its speed is measured first, on the
// recognizer's worker, before anything is downloaded.
bool SessionViewModel::needsSpeedMeasurement() const {
    return !m_speedMeasureTried && m_services.model.isEmpty() &&
           ModelCatalog::isAutomatic(m_speechModel) && m_services.recognizers &&
           m_services.recognizers->canMeasureSpeed() && !measuredSpeed();
}

// What a load shows first: the measurement when one comes before it, else the download.
Status SessionViewModel::firstLoadStatus() const {
    return m_measuringSpeed || needsSpeedMeasurement() ? Status::preparingModel(kMeasuringSpeed)
                                                       : Status::downloadingModel(0);
}

void SessionViewModel::measureSpeed(bool forListening) {
    m_speedMeasureTried = true;
    m_measuringSpeed = true;
    m_loadAfterMeasuring = forListening;
    setStatus(Status::preparingModel(kMeasuringSpeed));
    m_transcriber->measureSpeed(
        m_vadTrailingSilence, {}, [this](const std::optional<QString>& error) {
            onMainThread([this, error] {
                // Without a measurement the fixed choice stands; the session goes on with it.
                if (error)
                    std::fprintf(stderr, "Quillet: measuring this machine's speed failed: %s\n",
                                 error->toUtf8().constData());
                m_measuringSpeed = false;
                const std::optional<bool> next = std::exchange(m_loadAfterMeasuring, std::nullopt);
                // A session stopped meanwhile loads nothing; a warm load always finishes.
                if (next && (!*next || isLoading(m_status)))
                    loadModel(*next);
            });
        });
}

// The seconds a decode may take for the card to come up in time; a model measured slower
// than that is held to its own measured pace instead (it was chosen knowingly).
double SessionViewModel::decodeBudget(const QString& model) const {
    double budget = MachineSpeed::kCardBudget - m_vadTrailingSilence;
    if (const std::optional<MachineSpeed::Record> measured = measuredSpeed())
        if (const MachineSpeed::ModelSpeed* speed = measured->find(model))
            budget = std::max(budget, speed->decodeP95);
    return std::max(budget, 0.1);
}

void SessionViewModel::fellBehind(const DecodeGovernor::Verdict& verdict) {
    const std::optional<ModelCatalog::Model> current = ModelCatalog::find(m_sessionModel);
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
    if (current && current->engine == ModelCatalog::Engine::whisper && m_services.recognizers)
        if (const std::optional<QString> error =
                m_services.recognizers->rememberFellBehind(current->identifier, verdict.decodeP95))
            std::fprintf(stderr, "Quillet: the measured speed could not be kept: %s\n",
                         error->toUtf8().constData());
}

void SessionViewModel::loadModel(bool forListening) {
    if (m_measuringSpeed) { // a session started again while the measurement runs waits for it
        m_loadAfterMeasuring = forListening;
        return setStatus(Status::preparingModel(kMeasuringSpeed));
    }
    if (needsSpeedMeasurement())
        return measureSpeed(forListening);
    const QString model = modelToLoad();
    m_transcriber->load(
        model,
        [this, forListening](double fraction) {
            onMainThread([this, forListening, fraction] {
                // Progress only moves a load that is still showing; a warm load never turns a
                // session that started meanwhile back into a download.
                if (!isLoading(m_status) ||
                    (!forListening && m_status.kind == Status::Kind::listening))
                    return;
                setStatus(fraction < 1.0 ? Status::downloadingModel(std::max(0.0, fraction))
                                         : Status::preparingModel());
            });
        },
        [this, forListening](const std::optional<QString>& error) {
            onMainThread([this, forListening, error] {
                if (forListening)
                    return finishStartListening(error);
                finishWarmLoad(error);
            });
        });
}

void SessionViewModel::finishStartListening(const std::optional<QString>& loadError) {
    if (!isLoading(m_status)) {
        // Stopped while the model was loading: keep the model, start nothing.
        if (!loadError)
            assign(m_modelReady, true, &SessionViewModel::modelReadyChanged);
        return;
    }
    if (loadError)
        return setStatus(Status::failed(*loadError));
    assign(m_modelReady, true, &SessionViewModel::modelReadyChanged);
    stopMicTest(); // the test resumes when the session stops
    applySelectedOutput();
    if (std::optional<MicError> error = startMicrophone()) {
        stopCaptures();
        return setStatus(Status::failed(error->description()));
    }
    startCallAudio();
    m_sessionModel = modelToLoad();
    m_governor.reset(decodeBudget(m_sessionModel));
    setSpeedNotice(QString());
    setStatus(Status::listening());
}

void SessionViewModel::warmLoad() {
    if (m_status.kind != Status::Kind::idle || m_modelReady || !m_transcriber)
        return;
    m_warmLoading = true;
    setStatus(firstLoadStatus());
    loadModel(false);
}

void SessionViewModel::finishWarmLoad(const std::optional<QString>& error) {
    m_warmLoading = false;
    const bool listenNow = std::exchange(m_listenAfterWarmLoad, false);
    if (error)
        return setStatus(Status::failed(*error));
    assign(m_modelReady, true, &SessionViewModel::modelReadyChanged);
    if (!isLoading(m_status))
        return;
    setStatus(Status::idle());
    if (listenNow)
        startListening(); // the model is loaded: this passes quickly through its load
}

// --- the two channels --------------------------------------------------------------------------

// On a capture's thread: the gate closed an utterance just now.
void SessionViewModel::enqueueUtterance(std::vector<float> audio, Speaker who,
                                        std::int64_t closingSilence) {
    const ChunkTiming timing{std::chrono::steady_clock::now(),
                             double(closingSilence) / VADGate::kSampleRate};
    onMainThread([this, audio = std::move(audio), who, timing]() mutable {
        m_transcriber->enqueue(std::move(audio), who, timing);
    });
}

// On the call capture's thread, after a block that left the gate's utterance open: once it holds
// a second of audio, and again after each further 0.7 s, the queue is asked to look at it. Only
// while the words go on: in the silence that closes an utterance its whole decode is moments
// away.
void SessionViewModel::lookAtOpenUtterance() {
    constexpr auto kFirstLook = std::size_t(VADGate::kSampleRate * kFirstLookSeconds);
    constexpr auto kLookStep = std::size_t(VADGate::kSampleRate * kLookStepSeconds);
    const std::size_t held = m_sysVAD.bufferedSamples();
    if (held < m_lookedAtSamples)
        m_lookedAtSamples = 0; // the gate dropped what it held: a new utterance
    if (held < kFirstLook || (m_lookedAtSamples > 0 && held < m_lookedAtSamples + kLookStep) ||
        !m_sysVAD.hearsSpeech())
        return;
    m_lookedAtSamples = held;
    const std::span<const float> open = m_sysVAD.openUtterance();
    onMainThread([this, audio = std::vector<float>(open.begin(), open.end())]() mutable {
        if (!m_earlyCards || m_status.kind != Status::Kind::listening)
            return;
        // A model whose decodes outlast the longest utterance less the first look's wait can
        // never finish a look before the utterance closes and abandons it; whisper.cpp stops
        // only between its stages, so the abandoned look would hold up the utterance itself.
        if (m_lastDecodeSeconds > m_sysVAD.maxSegment() - kFirstLookSeconds)
            return;
        m_transcriber->look(std::move(audio), [this](const QString& partial) {
            onMainThread([this, partial] { lookedAt(partial); });
        });
    });
}

// The interviewer's words so far, with their previous unmatched line: a match brings its card
// up now. Nothing else of a line happens here; the finished utterance is ingested as usual.
void SessionViewModel::lookedAt(const QString& partial) {
    if (partial.isEmpty() || !m_earlyCards || m_status.kind != Status::Kind::listening)
        return;
    RollingWindow window = m_themWindow;
    const Answer* match = bestMatch(window.append(partial), m_bank.answers);
    if (!match || (m_activeAnswer && m_activeAnswer->id == match->id))
        return;
    surface(*match, QStringLiteral("cue"));
    m_earlyCardAt = m_lastCardAt;
}

// The queue reports each decode just before its line, both in order on the main thread; an
// utterance that gave no line is reported as such when the next one is decoded.
void SessionViewModel::utteranceDecoded(UtteranceTiming timing,
                                        std::chrono::steady_clock::time_point decodedAt) {
    if (m_pendingTiming)
        emit utteranceTimed(m_pendingTiming->timing);
    m_pendingTiming = PendingTiming{std::move(timing), decodedAt};
}

void SessionViewModel::finishTiming(Speaker who, const QString& text) {
    if (!m_pendingTiming || m_pendingTiming->timing.who != who)
        return;
    UtteranceTiming timing = std::move(m_pendingTiming->timing);
    timing.text = text;
    if (m_lastCardAt >= m_pendingTiming->decodedAt)
        timing.matchToCard =
            std::chrono::duration<double>(m_lastCardAt - m_pendingTiming->decodedAt).count();
    m_pendingTiming.reset();
    emit utteranceTimed(timing);
}

std::optional<MicError> SessionViewModel::startMicrophone() {
    return startMicrophoneOn(resolveInputDevice());
}

std::optional<MicError> SessionViewModel::startMicrophoneOn(const std::optional<QString>& source) {
    m_micVAD.setOnLevel(
        [this](float level) { onMainThread([this, level] { setMicLevel(level); }); });
    m_mic->onSamples = [this](const std::vector<float>& block) {
        if (std::optional<VADGate::Utterance> utterance = m_micVAD.process(block))
            enqueueUtterance(std::move(*utterance), Speaker::me, m_micVAD.closingSilenceSamples());
    };
    const quint64 generation = ++m_micGeneration;
    m_mic->onStopped = [this, generation](const MicError& error) {
        onMainThread([this, generation, error] {
            if (generation == m_micGeneration)
                microphoneStopped(error);
        });
    };
    return m_mic->start(source);
}

void SessionViewModel::startCallAudio() {
    if (m_system) { // a capture of an earlier attempt must not keep feeding the gate
        m_system->stop();
        m_system.reset();
    }
    assign(m_runningCallApps, m_services.audio->runningCallApps(),
           &SessionViewModel::runningCallAppsChanged);
    const std::optional<QString> chosen =
        m_selectedCallAppID.isEmpty() ? std::nullopt : std::optional<QString>(m_selectedCallAppID);
    const std::optional<CallApp> app = CallApp::pick(chosen, m_runningCallApps);
    if (!app) {
        assign(m_capturingApp, std::optional<CallApp>(), &SessionViewModel::capturingAppChanged);
        return setSystemAudioNotice(kNoCallApp);
    }
    std::unique_ptr<SystemAudioCapture> capture = m_services.audio->makeSystemAudioCapture();
    m_lookedAtSamples = 0; // no capture runs now: the new one starts counting afresh
    capture->onSamples = [this](const std::vector<float>& block) {
        if (std::optional<VADGate::Utterance> utterance = m_sysVAD.process(block)) {
            m_lookedAtSamples = 0;
            enqueueUtterance(std::move(*utterance), Speaker::them,
                             m_sysVAD.closingSilenceSamples());
        } else {
            lookAtOpenUtterance();
        }
    };
    const quint64 generation = ++m_systemGeneration;
    capture->onStopped = [this, generation](const std::optional<CaptureError>& error) {
        onMainThread([this, generation, error] {
            if (generation == m_systemGeneration)
                callAudioStopped(error);
        });
    };
    if (std::optional<CaptureError> error = capture->start(*app)) {
        assign(m_capturingApp, std::optional<CallApp>(), &SessionViewModel::capturingAppChanged);
        return setSystemAudioNotice(error->description() + kCallAudioOff);
    }
    m_system = std::move(capture);
    assign(m_capturingApp, app, &SessionViewModel::capturingAppChanged);
    setSystemAudioNotice(QString());
}

void SessionViewModel::callAudioStopped(const std::optional<CaptureError>& error) {
    if (!m_system)
        return;
    // A lost connection may be the whole sound server gone; then the microphone is gone too
    // and the session ends, rather than claim the mic still listens.
    if (error && m_services.audio->unreachableReason())
        return soundServerLost(error->description());
    if (!m_mic->running()) // the microphone went earlier: nothing is left to listen to
        return endSession(Status::failed(kNothingLeft));
    m_system->stop();
    m_system.reset();
    // Words that ended as the application went away are still in the gate: let the silence
    // that follows them pass (the capture has stopped, so nothing else feeds the gate now).
    const std::vector<float> silence(
        std::size_t(std::min<std::int64_t>(VADGate::sampleCount(m_sysVAD.trailingSilence()),
                                           std::int64_t(VADGate::kSampleRate) * 60)) +
            1,
        0.0f);
    if (std::optional<VADGate::Utterance> utterance = m_sysVAD.process(silence))
        m_transcriber->enqueue(std::move(*utterance), Speaker::them);
    assign(m_capturingApp, std::optional<CallApp>(), &SessionViewModel::capturingAppChanged);
    QString notice = QStringLiteral("Interviewer audio stopped");
    if (error)
        notice += QStringLiteral(": ") + error->description();
    setSystemAudioNotice(
        notice + QStringLiteral(" — mic still listening. Hit Stop, then Listen to reconnect."));
}

void SessionViewModel::microphoneStopped(const MicError& error) {
    if (m_status.kind != Status::Kind::listening)
        return;
    if (error.kind == MicError::Kind::server && m_services.audio->unreachableReason())
        return soundServerLost(error.description());
    // The microphone went away by itself: fall back to the system default input when that is
    // a microphone (the sound server reports none for a monitor of an output, which would
    // put the interviewer on the user's channel); with none left, the call alone goes on.
    m_mic->stop();
    m_micVAD.reset();
    setMicLevel(0);
    if (m_services.audio->systemDefaultInputUID() && !startMicrophoneOn(std::nullopt))
        return setDeviceNotice(kMicrophoneMissing);
    ++m_micGeneration; // whatever the stopped microphone still reports is stale
    setDeviceNotice(kMicrophoneGone);
}

void SessionViewModel::soundServerLost(const QString& description) {
    if (m_status.kind != Status::Kind::listening)
        return;
    endSession(Status::failed(description));
}

void SessionViewModel::restartCallAudio() {
    if (m_system) {
        m_system->stop();
        m_system.reset();
    }
    m_sysVAD.reset();
    startCallAudio();
}

void SessionViewModel::restartMicrophone() {
    m_mic->stop();
    m_micVAD.reset();
    if (std::optional<MicError> error = startMicrophone()) {
        stopCaptures();
        setStatus(Status::failed(error->description()));
    }
}

void SessionViewModel::stopCaptures() {
    ++m_micGeneration; // whatever the stopped captures still report is stale
    ++m_systemGeneration;
    if (m_mic)
        m_mic->stop();
    if (m_system) {
        m_system->stop();
        m_system.reset();
    }
    assign(m_capturingApp, std::optional<CallApp>(), &SessionViewModel::capturingAppChanged);
}

// --- stopping ----------------------------------------------------------------------------------

void SessionViewModel::stopListening() {
    endSession(Status::idle());
}

// Every end of a session, a stop or a failure, closes it the same way: captures stopped, the
// log flushed and the debrief written under the usual conditions.
void SessionViewModel::endSession(Status end) {
    stopCaptures();
    m_micVAD.reset();
    m_sysVAD.reset();
    setMicLevel(0);
    setSystemAudioNotice(QString());
    setStatus(std::move(end));
    if (m_micTesting)
        startMicTest();
    if (m_debriefEnabled && !m_rehearsing && !m_rehearsalSummary && m_lines.size() > 3) {
        NoOpener none;
        FileOpener& opener = m_services.opener ? *m_services.opener : none;
        if (std::optional<QString> report =
                openSessionDebrief(*m_log, m_bank.answers, m_services.debriefFolders, opener))
            emit debriefOpened(*report);
    }
}

void SessionViewModel::finishTranscribing(double timeoutSeconds,
                                          std::function<void(int left)> done) {
    struct Wait {
        std::function<void(int)> done;
        TimerHandle deadline;
    };
    auto wait = std::make_shared<Wait>(Wait{std::move(done), {}});
    const auto report = [wait](int left) {
        if (!wait->done)
            return;
        if (wait->deadline)
            wait->deadline->cancel();
        std::exchange(wait->done, nullptr)(left);
    };
    if (!m_transcriber)
        return report(0);
    wait->deadline = m_services.scheduler->schedule(timeoutSeconds, this, [this, report] {
        report(m_transcriptionBacklog + (m_transcribing ? 1 : 0));
    });
    // Utterances that a capture handed over before it stopped are still on their way through
    // the main thread's queue; ask the transcriber only after they reached it, and learn the
    // answer only after the lines it reported were ingested.
    onMainThread([this, report] {
        m_transcriber->whenIdle([this, report] { onMainThread([report] { report(0); }); });
    });
}

std::optional<QString> SessionViewModel::openLastDebrief() {
    NoOpener none;
    FileOpener& opener = m_services.opener ? *m_services.opener : none;
    std::optional<QString> report = quillet::openLastDebrief(m_log, m_lines.size(), m_bank.answers,
                                                             m_services.debriefFolders, opener);
    if (report)
        emit debriefOpened(*report);
    return report;
}

} // namespace quillet
