/*
 * Keeps the user's audio choices between the sound server, the stored settings and the UI. Each
 * field changes through assign, which emits the matching signal only when the value differs. The
 * server watch calls back on its own thread; that call is queued onto this object, and
 * serverChanged waits for 0.25 s of quiet before rereading the lists. A session uses the
 * InputRouting methods: sessionStarting stops the microphone test and applies the chosen output,
 * and sessionEnded resumes the test if it is still on. setSessionLive must track whether a session
 * holds the microphone, because the test checks it.
 */
#include "session/AudioChoices.h"

#include "audio/VADGate.h"

#include <utility>

namespace quillet {

namespace {
const QString kMicrophoneMissing =
    QStringLiteral("The selected microphone isn't connected — using the system default.");
const QString kOutputMissing =
    QStringLiteral("The selected output device isn't connected — leaving the system output alone.");
constexpr double kServerSettleSeconds = 0.25;
const QString kMicrophoneDenied =
    QStringLiteral("Microphone access denied — allow it in your desktop's privacy settings "
                   "(Settings › Privacy › Microphone).");
} // namespace

// With a null audio system the capture and watch stay null. The device lists stay empty until
// refreshDevices runs.
AudioChoices::AudioChoices(AudioSystem* audio, Settings& settings, Scheduler& scheduler,
                           QObject* parent)
    : QObject(parent)
    , m_audio(audio)
    , m_settings(settings)
    , m_scheduler(scheduler) {
    if (m_audio) {
        m_micTest = m_audio->makeMicCapture();
        m_runningCallApps = m_audio->runningCallApps();
        // Recorded so that the first server change has a value to compare with.
        m_defaultInput = m_audio->systemDefaultInputUID();
        m_watch = m_audio->watchServer([this] {
            // On the watch's thread; queued on this object, so dropped once it is gone.
            QMetaObject::invokeMethod(
                this, [this] { serverChanged(); }, Qt::QueuedConnection);
        });
    }
}

// The watch goes first so no new callbacks queue, then the pending settle is cancelled, then the
// test stops feeding samples.
AudioChoices::~AudioChoices() {
    m_watch.reset();
    if (m_serverSettles)
        m_serverSettles->cancel();
    stopMicTest();
}

// The server's devices or defaults changed: the lists follow, and so does a microphone left at
// the system default when the default becomes another microphone (the server names no default
// microphone when its default source is the monitor of an output, so that one is never taken).
void AudioChoices::serverChanged() {
    // Each change restarts the timer, so a burst of changes causes one reread.
    if (m_serverSettles)
        m_serverSettles->cancel();
    m_serverSettles = m_scheduler.schedule(kServerSettleSeconds, this, [this] {
        const std::optional<QString> before = m_defaultInput;
        m_defaultInput = m_audio->systemDefaultInputUID();
        refreshDevices();
        // Told only when the server names a default, it differs from before, and the user left the
        // microphone at the system default.
        if (!m_defaultInput || m_defaultInput == before || !m_selectedInputUID.isEmpty())
            return;
        const std::optional<AudioDevice> device = m_audio->withUID(*m_defaultInput);
        // Falls back to the UID when no device has that UID.
        emit defaultMicrophoneChanged(device ? device->name : *m_defaultInput);
    });
}

void AudioChoices::setSelectedCallAppID(const QString& bundleID) {
    // Written to the settings even when unchanged; assign then skips only the signal.
    m_settings.write(Setting::callApp, bundleID);
    assign(m_selectedCallAppID, bundleID, &AudioChoices::selectedCallAppIDChanged);
}

void AudioChoices::setSelectedInputUID(const QString& uid) {
    m_settings.write(Setting::inputDevice, uid);
    assign(m_selectedInputUID, uid, &AudioChoices::selectedInputUIDChanged);
}

void AudioChoices::setSelectedOutputUID(const QString& uid) {
    m_settings.write(Setting::outputDevice, uid);
    assign(m_selectedOutputUID, uid, &AudioChoices::selectedOutputUIDChanged);
    // Runs even when the UID is unchanged, so choosing the same output applies it to the system
    // again.
    applySelectedOutput();
}

void AudioChoices::refreshDevices() {
    if (!m_audio)
        return;
    const QList<AudioDevice> devices = m_audio->allDevices();
    // Read after the lists, which cannot tell an unreachable server from an empty one. A change
    // of it changes what the device lists mean.
    const QString problem = m_audio->unreachableReason().value_or(QString());
    // Emits inputDevicesChanged when the problem changes, even if the list does not, so the
    // meaning of an empty list is refreshed.
    if (std::exchange(m_serverProblem, problem) != problem)
        emit inputDevicesChanged();
    assign(m_inputDevices, inputsOf(devices), &AudioChoices::inputDevicesChanged);
    assign(m_outputDevices, outputsOf(devices), &AudioChoices::outputDevicesChanged);
    assign(m_defaultInputUID, m_audio->systemDefaultInputUID().value_or(QString()),
           &AudioChoices::defaultInputUIDChanged);
    assign(m_defaultOutputUID, m_audio->systemDefaultOutputUID().value_or(QString()),
           &AudioChoices::defaultOutputUIDChanged);
}

void AudioChoices::refreshRunningCallApps() {
    if (!m_audio)
        return;
    assign(m_runningCallApps, m_audio->runningCallApps(), &AudioChoices::runningCallAppsChanged);
}

std::optional<QString> AudioChoices::microphoneSource() {
    // nullopt means capture from the system default.
    if (m_selectedInputUID.isEmpty() || !m_audio)
        return std::nullopt;
    const InputResolution resolved =
        quillet::resolveInputDevice(m_selectedInputUID, m_audio->allDevices());
    if (resolved.device)
        return resolved.device->sourceName;
    // Emitted on every call that finds the chosen device missing.
    emit notice(kMicrophoneMissing);
    return std::nullopt;
}

std::optional<CallApp> AudioChoices::callAppToCapture() {
    // Refreshed first so pick sees the apps running now; an empty choice is passed as nullopt,
    // meaning automatic.
    refreshRunningCallApps();
    const std::optional<QString> chosen =
        m_selectedCallAppID.isEmpty() ? std::nullopt : std::optional<QString>(m_selectedCallAppID);
    return CallApp::pick(chosen, m_runningCallApps);
}

void AudioChoices::applySelectedOutput() {
    if (m_selectedOutputUID.isEmpty() || !m_audio)
        return;
    const std::optional<AudioDevice> device = m_audio->withUID(m_selectedOutputUID);
    if (!device || !device->hasOutput)
        return emit notice(kOutputMissing);
    if (!m_audio->setSystemDefaultOutput(*device))
        emit notice(QStringLiteral("Couldn't switch the system output to ") + device->name +
                    QLatin1Char('.'));
}

void AudioChoices::sessionStarting() {
    stopMicTest(); // the test resumes when the session stops
    applySelectedOutput();
}

void AudioChoices::sessionEnded() {
    if (m_micTesting)
        startMicTest();
}

void AudioChoices::setMicTesting(bool on) {
    if (on == m_micTesting)
        return;
    assign(m_micTesting, on, &AudioChoices::micTestingChanged);
    if (!on) {
        stopMicTest();
        // Resets the meter to 0, except when a session is driving it.
        if (!m_sessionLive)
            emit levelMeasured(0);
        return;
    }
    if (m_sessionLive || !m_audio)
        return; // the live microphone already drives the level
    // The access check and the start run later through the scheduler; when access is denied, only
    // the notice is emitted.
    m_scheduler.schedule(0, this, [this] {
        if (m_audio->microphoneAccessGranted())
            startMicTest();
        else
            emit notice(kMicrophoneDenied);
    });
}

void AudioChoices::startMicTest() {
    if (!m_micTesting || m_sessionLive || !m_micTest)
        return;
    // Levels are queued onto this object. The check at delivery drops any level that arrives after
    // the test stopped or a session began.
    m_micTest->onSamples = [this](const std::vector<float>& block) {
        const float level = VADGate::rms(block);
        // Queued on this object: a level still pending when it is destroyed is dropped.
        QMetaObject::invokeMethod(
            this,
            [this, level] {
                if (m_micTesting && !m_sessionLive)
                    emit levelMeasured(level);
            },
            Qt::QueuedConnection);
    };
    // On a failed start the test is switched off, so the toggle shows what actually happened.
    if (std::optional<MicError> error = m_micTest->start(microphoneSource())) {
        emit notice(error->description());
        assign(m_micTesting, false, &AudioChoices::micTestingChanged);
    }
}

void AudioChoices::stopMicTest() {
    if (m_micTest)
        m_micTest->stop();
}

// microphoneSource is read again on start, so the test picks up a newly chosen microphone.
void AudioChoices::restartMicTest() {
    stopMicTest();
    startMicTest();
}

} // namespace quillet
