// The two captures of a listening session: starting them, their fallbacks when a device or the
// call goes away, and the end of the session with its debrief.
#include "session/ListeningPipeline.h"

#include "records/LastDebrief.h"
#include "records/SessionLog.h"
#include "session/InputRouting.h"
#include "session/engine/SessionFacts.h"
#include "speech/Transcriber.h"

namespace quillet {

namespace {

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

// Opens nothing; used when the surroundings gave no opener.
class NoOpener final : public FileOpener {
public:
    bool openFile(const QString&) override { return false; }
};

} // namespace

std::optional<MicError> ListeningPipeline::startMicrophone() {
    return startMicrophoneOn(m_routing.microphoneSource());
}

std::optional<MicError> ListeningPipeline::startMicrophoneOn(const std::optional<QString>& source) {
    m_micVAD.setOnLevel(
        [this](float level) { onMainThread([this, level] { emit levelMeasured(level); }); });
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

void ListeningPipeline::startCallAudio() {
    if (m_system) { // a capture of an earlier attempt must not keep feeding the gate
        m_system->stop();
        m_system.reset();
    }
    const std::optional<CallApp> app = m_routing.callAppToCapture();
    if (!app) {
        assign(m_capturingApp, std::optional<CallApp>(), &ListeningPipeline::capturingAppChanged);
        watchForCallApp(false);
        return setSystemAudioNotice(kNoCallApp);
    }
    std::unique_ptr<SystemAudioCapture> capture = m_services.audio->makeSystemAudioCapture();
    m_lookedAtSamples = 0; // no capture runs now: the new one starts counting afresh
    capture->onSamples = [this](const std::vector<float>& block) { callAudioBlock(block); };
    const quint64 generation = ++m_systemGeneration;
    capture->onStopped = [this, generation](const std::optional<CaptureError>& error) {
        onMainThread([this, generation, error] {
            if (generation == m_systemGeneration)
                callAudioStopped(error);
        });
    };
    if (std::optional<CaptureError> error = capture->start(*app)) {
        assign(m_capturingApp, std::optional<CallApp>(), &ListeningPipeline::capturingAppChanged);
        if (error->kind == CaptureError::Kind::appNotRunning)
            watchForCallApp(false);
        return setSystemAudioNotice(error->description() + kCallAudioOff);
    }
    m_system = std::move(capture);
    m_callAppWatch.reset();
    assign(m_capturingApp, app, &ListeningPipeline::capturingAppChanged);
    setSystemAudioNotice(QString());
}

// Call applications end their streams and open new ones on a device switch, a new call or a
// rejoin, and some quit between calls: while listening goes on without the call, any new client
// or playback stream on the server is a reason to look for the application again.
void ListeningPipeline::watchForCallApp(bool lost) {
    m_callAppLost = m_callAppLost || lost;
    if (m_callAppWatch || !m_services.audio)
        return;
    m_callAppWatch = m_services.audio->watchPlayback([this] {
        // On the watch's thread; queued on this object, so dropped once it is gone.
        QMetaObject::invokeMethod(
            this, [this] { callAppMayHaveStarted(); }, Qt::QueuedConnection);
    });
    // What opened between the capture's end and the watch's start is looked for once now.
    if (lost)
        QMetaObject::invokeMethod(
            this, [this] { callAppMayHaveStarted(); }, Qt::QueuedConnection);
}

void ListeningPipeline::callAppMayHaveStarted() {
    if (!listening() || m_system || !m_callAppWatch)
        return;
    if (!m_routing.callAppToCapture())
        return;
    startCallAudio();
    if (!m_system || !m_capturingApp)
        return;
    setSystemAudioNotice(m_callAppLost
                             ? QStringLiteral("Interviewer audio is back — listening to %1 again.")
                                   .arg(m_capturingApp->name)
                             : QStringLiteral("Interviewer audio found — listening to %1.")
                                   .arg(m_capturingApp->name));
}

void ListeningPipeline::callAudioStopped(const std::optional<CaptureError>& error) {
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
    assign(m_capturingApp, std::optional<CallApp>(), &ListeningPipeline::capturingAppChanged);
    QString notice = QStringLiteral("Interviewer audio stopped");
    if (error)
        notice += QStringLiteral(": ") + error->description();
    setSystemAudioNotice(
        notice + QStringLiteral(" — mic still listening; the call is picked up again when it "
                                "plays."));
    watchForCallApp(true);
}

void ListeningPipeline::microphoneStopped(const MicError& error) {
    if (!listening())
        return;
    if (error.kind == MicError::Kind::server && m_services.audio->unreachableReason())
        return soundServerLost(error.description());
    // The microphone went away by itself: fall back to the system default input when that is
    // a microphone (the sound server reports none for a monitor of an output, which would
    // put the interviewer on the user's channel); with none left, the call alone goes on.
    m_mic->stop();
    m_micVAD.reset();
    emit levelMeasured(0);
    if (m_services.audio->systemDefaultInputUID() && !startMicrophoneOn(std::nullopt))
        return emit notice(kMicrophoneMissing);
    ++m_micGeneration; // whatever the stopped microphone still reports is stale
    emit notice(kMicrophoneGone);
}

void ListeningPipeline::soundServerLost(const QString& description) {
    if (!listening())
        return;
    endSession(Status::failed(description));
}

void ListeningPipeline::restartCallAudio() {
    if (m_system) {
        m_system->stop();
        m_system.reset();
    }
    m_sysVAD.reset();
    startCallAudio();
}

void ListeningPipeline::restartMicrophone() {
    m_mic->stop();
    m_micVAD.reset();
    if (std::optional<MicError> error = startMicrophone()) {
        stopCaptures();
        setStatus(Status::failed(error->description()));
    }
}

void ListeningPipeline::stopCaptures() {
    ++m_micGeneration; // whatever the stopped captures still report is stale
    ++m_systemGeneration;
    m_callAppWatch.reset();
    m_callAppLost = false;
    if (m_mic)
        m_mic->stop();
    if (m_system) {
        m_system->stop();
        m_system.reset();
    }
    assign(m_capturingApp, std::optional<CallApp>(), &ListeningPipeline::capturingAppChanged);
}

// --- stopping ----------------------------------------------------------------------------------

void ListeningPipeline::stopListening() {
    endSession(Status::idle());
}

// Every end of a session, a stop or a failure, closes it the same way: captures stopped, then
// what they had already cut transcribed and logged (within a bound), then the debrief written
// from every line logged, under the usual conditions.
void ListeningPipeline::endForQuit(std::function<void()> done) {
    m_quitting = true;
    m_listenAfterWarmLoad = false;
    if (listening() || m_status.kind == Status::Kind::downloadingModel ||
        m_status.kind == Status::Kind::preparingModel)
        endSession(Status::idle(), kQuitDrainSeconds);
    finishTranscribing(kQuitDrainSeconds, [done = std::move(done)](int) { done(); });
}

void ListeningPipeline::endSession(Status end, double drainSeconds) {
    stopCaptures();
    m_micVAD.reset();
    m_sysVAD.reset();
    emit levelMeasured(0);
    setSystemAudioNotice(QString());
    const bool debrief = m_debriefEnabled && !m_facts.rehearsalUnderWay();
    // Whoever hears the new status and waits for the transcriber waits for this close.
    ++m_closingSessions;
    setStatus(std::move(end));
    m_routing.sessionEnded();
    waitForQueue(drainSeconds, [this, debrief](int left) {
        if (debrief && m_facts.linesHeard() > 3) {
            NoOpener none;
            FileOpener& opener = m_services.opener && !m_quitting ? *m_services.opener : none;
            QString why;
            if (std::optional<QString> report = openSessionDebrief(
                    m_log, m_facts.answers(), m_services.debriefFolders, opener, &why))
                emit debriefOpened(*report);
            else if (!why.isEmpty())
                emit debriefFailed(why);
        }
        if (--m_closingSessions > 0)
            return;
        for (const std::function<void(int)>& waiter : std::exchange(m_closeWaiters, {}))
            waiter(left);
    });
}

void ListeningPipeline::finishTranscribing(double timeoutSeconds,
                                           std::function<void(int left)> done) {
    if (m_closingSessions > 0)
        return m_closeWaiters.push_back(std::move(done)); // the close drains within its bound
    waitForQueue(timeoutSeconds, std::move(done));
}

void ListeningPipeline::waitForQueue(double timeoutSeconds, std::function<void(int left)> done) {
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
    // answer only after the lines it reported were handled.
    onMainThread([this, report] {
        m_transcriber->whenIdle([this, report] { onMainThread([report] { report(0); }); });
    });
}

std::optional<QString> ListeningPipeline::openLastDebrief() {
    NoOpener none;
    FileOpener& opener = m_services.opener ? *m_services.opener : none;
    QString why;
    std::optional<QString> report = quillet::openLastDebrief(
        &m_log, m_facts.linesHeard(), m_facts.answers(), m_services.debriefFolders, opener, &why);
    if (report)
        emit debriefOpened(*report);
    else if (!why.isEmpty())
        emit debriefFailed(why);
    return report;
}

} // namespace quillet
