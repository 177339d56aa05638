// Devices: the lists for the settings window, the chosen microphone, the system output, and
// the microphone test that drives the level meter outside a session.
#include "session/SessionViewModel.h"

namespace quillet {

namespace {
const QString kMicrophoneMissing =
    QStringLiteral("The selected microphone isn't connected — using the system default.");
const QString kOutputMissing =
    QStringLiteral("The selected output device isn't connected — leaving the system output alone.");
const QString kMicrophoneDenied =
    QStringLiteral("Microphone access denied — grant it in System Settings › Privacy & Security.");
} // namespace

// Does nothing without the audio service. An absent system default input or output is stored as an
// empty UID.
void SessionViewModel::refreshDevices() {
    if (!m_services.audio)
        return;
    const QList<AudioDevice> devices = m_services.audio->allDevices();
    assign(m_inputDevices, inputsOf(devices), &SessionViewModel::inputDevicesChanged);
    assign(m_outputDevices, outputsOf(devices), &SessionViewModel::outputDevicesChanged);
    assign(m_defaultInputUID, m_services.audio->systemDefaultInputUID().value_or(QString()),
           &SessionViewModel::defaultInputUIDChanged);
    assign(m_defaultOutputUID, m_services.audio->systemDefaultOutputUID().value_or(QString()),
           &SessionViewModel::defaultOutputUIDChanged);
}

void SessionViewModel::refreshRunningCallApps() {
    if (!m_services.audio)
        return;
    assign(m_runningCallApps, m_services.audio->runningCallApps(),
           &SessionViewModel::runningCallAppsChanged);
}

// An empty selection means the system default, so it returns nullopt without a notice. A selected
// device that is no longer listed also returns nullopt, so the caller falls back to the default,
// and it posts the missing-microphone notice.
std::optional<QString> SessionViewModel::resolveInputDevice() {
    if (m_selectedInputUID.isEmpty() || !m_services.audio)
        return std::nullopt;
    const InputResolution resolved =
        quillet::resolveInputDevice(m_selectedInputUID, m_services.audio->allDevices());
    if (resolved.device)
        return resolved.device->sourceName;
    setDeviceNotice(kMicrophoneMissing);
    return std::nullopt;
}

// A device that is found but has no output counts as missing. A failed switch leaves the system
// output unchanged and names the device in the notice.
void SessionViewModel::applySelectedOutput() {
    if (m_selectedOutputUID.isEmpty() || !m_services.audio)
        return;
    const std::optional<AudioDevice> device = m_services.audio->withUID(m_selectedOutputUID);
    if (!device || !device->hasOutput)
        return setDeviceNotice(kOutputMissing);
    if (!m_services.audio->setSystemDefaultOutput(*device))
        setDeviceNotice(QStringLiteral("Couldn't switch the system output to ") + device->name +
                        QLatin1Char('.'));
}

// Turning the test off zeroes the meter only outside a session, because during listening the live
// microphone owns the level.
void SessionViewModel::setMicTesting(bool on) {
    if (on == m_micTesting)
        return;
    assign(m_micTesting, on, &SessionViewModel::micTestingChanged);
    const bool listening = m_status.kind == Status::Kind::listening;
    if (!on) {
        stopMicTest();
        if (!listening)
            setMicLevel(0);
        return;
    }
    if (listening || !m_services.audio)
        return; // the live microphone already drives the level
    // The access check and the start run later as a scheduled job, not inside this call.
    // startMicTest checks m_micTesting again, so a test switched off before the job runs starts
    // nothing.
    m_services.scheduler->schedule(0, this, [this] {
        if (m_services.audio->microphoneAccessGranted())
            startMicTest();
        else
            setDeviceNotice(kMicrophoneDenied);
    });
}

void SessionViewModel::startMicTest() {
    if (!m_micTesting || m_status.kind == Status::Kind::listening || !m_micTest)
        return;
    // Each block's RMS is computed where the samples arrive and then posted to the main thread.
    // The flags are checked again there, because a session may have started or the test may have
    // stopped after the block.
    m_micTest->onSamples = [this](const std::vector<float>& block) {
        const float level = VADGate::rms(block);
        onMainThread([this, level] {
            if (m_micTesting && m_status.kind != Status::Kind::listening)
                setMicLevel(level);
        });
    };
    // If the start fails, the flag goes back to false and its change signal is emitted, so the
    // toggle shows that no test is running.
    if (std::optional<MicError> error = m_micTest->start(resolveInputDevice())) {
        setDeviceNotice(error->description());
        assign(m_micTesting, false, &SessionViewModel::micTestingChanged);
    }
}

void SessionViewModel::stopMicTest() {
    if (m_micTest)
        m_micTest->stop();
}

// Restarting does nothing more than stop the test when it is switched off or a session is
// listening, because startMicTest returns early then.
void SessionViewModel::restartMicTest() {
    stopMicTest();
    startMicTest();
}

// The speech threshold applies only to the microphone gate, while the trailing silence applies to
// both gates.
void SessionViewModel::applyGateTuning() {
    m_micVAD.setSpeechThreshold(m_vadThreshold);
    m_micVAD.setTrailingSilence(m_vadTrailingSilence);
    m_sysVAD.setTrailingSilence(m_vadTrailingSilence);
}

} // namespace quillet
