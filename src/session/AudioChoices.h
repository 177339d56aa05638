#pragma once

#include "audio/AudioSystem.h"
#include "core/Scheduler.h"
#include "session/InputRouting.h"
#include "session/Settings.h"

#include <QObject>

#include <memory>

namespace quillet {

// The user's audio choices: the devices of the sound server, the chosen microphone, output and
// call application, and the microphone test that drives the level meter outside a session.
// Main thread only.
class AudioChoices : public QObject, public InputRouting {
    Q_OBJECT
public:
    // Without a sound server (`audio` null) the lists stay empty and nothing is tested.
    AudioChoices(AudioSystem* audio, Settings& settings, Scheduler& scheduler,
                 QObject* parent = nullptr);
    ~AudioChoices() override;

    const QList<CallApp>& runningCallApps() const { return m_runningCallApps; }
    const QString& selectedCallAppID() const { return m_selectedCallAppID; } // empty: automatic
    const QString& selectedInputUID() const { return m_selectedInputUID; }   // empty: default
    const QString& selectedOutputUID() const { return m_selectedOutputUID; } // empty: leave alone
    bool micTesting() const { return m_micTesting; }
    const QList<AudioDevice>& inputDevices() const { return m_inputDevices; }
    const QList<AudioDevice>& outputDevices() const { return m_outputDevices; }
    const QString& defaultInputUID() const { return m_defaultInputUID; }   // empty: none
    const QString& defaultOutputUID() const { return m_defaultOutputUID; } // empty: none
    // Why the server could not be reached at the last refresh of the devices; empty: it
    // answered (its empty lists then mean what they say).
    const QString& serverProblem() const { return m_serverProblem; }

    // Stored choices; the caller restarts what captures with them.
    void setSelectedCallAppID(const QString& bundleID);
    void setSelectedInputUID(const QString& uid);
    void setSelectedOutputUID(const QString& uid); // applied to the system at once
    void setMicTesting(bool on);
    // Whether a listening session holds the microphone (it then drives the meter itself).
    void setSessionLive(bool live) { m_sessionLive = live; }
    // The microphone test again on the chosen microphone, when it is on.
    void restartMicTest();

    void refreshDevices();
    void refreshRunningCallApps();

    // InputRouting
    std::optional<QString> microphoneSource() override;
    std::optional<CallApp> callAppToCapture() override;
    void sessionStarting() override;
    void sessionEnded() override;

signals:
    void runningCallAppsChanged();
    void selectedCallAppIDChanged();
    void selectedInputUIDChanged();
    void selectedOutputUIDChanged();
    void micTestingChanged();
    void inputDevicesChanged();
    void outputDevicesChanged();
    void defaultInputUIDChanged();
    void defaultOutputUIDChanged();
    // The microphone test measured a level (0 when it stopped).
    void levelMeasured(float level);
    // Something the user should know about the devices.
    void notice(const QString& text);
    // The server's default microphone became `name` while the system default is the choice.
    void defaultMicrophoneChanged(const QString& name);

private:
    template <typename T> void assign(T& field, T value, void (AudioChoices::*changed)()) {
        if (field == value)
            return;
        field = std::move(value);
        emit(this->*changed)();
    }
    void applySelectedOutput();
    void serverChanged();
    void startMicTest();
    void stopMicTest();

    AudioSystem* m_audio;
    Settings& m_settings;
    Scheduler& m_scheduler;
    std::unique_ptr<MicCapture> m_micTest;
    std::unique_ptr<ServerWatch> m_watch;
    TimerHandle m_serverSettles; // changes come in bursts: the lists are read once they settle
    std::optional<QString> m_defaultInput; // the server's default microphone, as last read
    bool m_sessionLive = false;
    QList<CallApp> m_runningCallApps;
    QString m_selectedCallAppID;
    QString m_selectedInputUID;
    QString m_selectedOutputUID;
    bool m_micTesting = false;
    QList<AudioDevice> m_inputDevices;
    QList<AudioDevice> m_outputDevices;
    QString m_defaultInputUID;
    QString m_defaultOutputUID;
    QString m_serverProblem;
};

} // namespace quillet
