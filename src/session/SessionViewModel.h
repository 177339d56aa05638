#pragma once

#include "audio/AudioSystem.h"
#include "audio/VADGate.h"
#include "bank/AnswerBank.h"
#include "bank/BankOrigin.h"
#include "bank/DefaultBank.h"
#include "bank/DirectoryWatcher.h"
#include "bank/InterviewProfile.h"
#include "bank/TranscriptLine.h"
#include "core/Scheduler.h"
#include "records/Debrief.h"
#include "records/FileOpener.h"
#include "records/SessionRecord.h"
#include "session/DecodeGovernor.h"
#include "session/RollingWindow.h"
#include "session/SessionTypes.h"
#include "session/Settings.h"
#include "speech/MachineSpeed.h"

#include <QObject>

#include <chrono>
#include <memory>
#include <optional>

Q_DECLARE_METATYPE(quillet::CallApp)
Q_DECLARE_METATYPE(quillet::AudioDevice)

namespace quillet {

class SessionLog;
class Transcriber;
class RecognizerProvider;

// What the controller needs from its surroundings; tests substitute each of these.
struct SessionServices {
    Scheduler* scheduler = nullptr;          // time and timers; must outlive the controller
    PreferencesStore* preferences = nullptr; // remembered settings; must outlive the controller
    BankSources bankSources = BankSources::standard();
    // Listening needs the sound server and a speech recognizer; without them (the command
    // line's script and demo) starting to listen fails with a message.
    AudioSystem* audio = nullptr;                      // must outlive the controller
    std::shared_ptr<RecognizerProvider> recognizers{}; // a transcription queue is made on it
    QString modelsDirectory{};                         // empty: the product folder's models/
    QString model{}; // this run's model over the "speechModel" setting; empty: the setting's
    QString audioDirectory{};     // empty: the product folder's audio/
    FileOpener* opener = nullptr; // opens debriefs; none: never opened
    DebriefFolders debriefFolders = DebriefFolders::standard();
};

// The live session: every piece of state the interface shows, and the operations that change
// it. Transcript lines arrive through ingest(); interviewer lines surface cards, the user's
// lines tick beats, and everything is logged. Main thread only.
class SessionViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(quillet::AnswerBank bank READ bank NOTIFY bankChanged)
    Q_PROPERTY(quillet::BankOrigin bankOrigin READ bankOrigin NOTIFY bankOriginChanged)
    Q_PROPERTY(QList<quillet::InterviewProfile> interviews READ interviews NOTIFY interviewsChanged)
    Q_PROPERTY(QString activeInterviewID READ activeInterviewID WRITE setActiveInterviewID NOTIFY
                   activeInterviewIDChanged)
    Q_PROPERTY(QList<quillet::TranscriptLine> lines READ lines NOTIFY linesChanged)
    Q_PROPERTY(
        std::optional<quillet::Answer> activeAnswer READ activeAnswer NOTIFY activeAnswerChanged)
    Q_PROPERTY(QSet<int> covered READ covered NOTIFY coveredChanged)
    Q_PROPERTY(quillet::Status status READ status NOTIFY statusChanged)
    Q_PROPERTY(
        QList<quillet::CallApp> runningCallApps READ runningCallApps NOTIFY runningCallAppsChanged)
    Q_PROPERTY(
        std::optional<quillet::CallApp> capturingApp READ capturingApp NOTIFY capturingAppChanged)
    Q_PROPERTY(QString selectedCallAppID READ selectedCallAppID WRITE setSelectedCallAppID NOTIFY
                   selectedCallAppIDChanged)
    Q_PROPERTY(QString selectedInputUID READ selectedInputUID WRITE setSelectedInputUID NOTIFY
                   selectedInputUIDChanged)
    Q_PROPERTY(bool micTesting READ micTesting WRITE setMicTesting NOTIFY micTestingChanged)
    Q_PROPERTY(QString selectedOutputUID READ selectedOutputUID WRITE setSelectedOutputUID NOTIFY
                   selectedOutputUIDChanged)
    Q_PROPERTY(
        QList<quillet::AudioDevice> inputDevices READ inputDevices NOTIFY inputDevicesChanged)
    Q_PROPERTY(
        QList<quillet::AudioDevice> outputDevices READ outputDevices NOTIFY outputDevicesChanged)
    Q_PROPERTY(QString defaultInputUID READ defaultInputUID NOTIFY defaultInputUIDChanged)
    Q_PROPERTY(QString defaultOutputUID READ defaultOutputUID NOTIFY defaultOutputUIDChanged)
    Q_PROPERTY(bool headphoneWarning READ headphoneWarning WRITE setHeadphoneWarning NOTIFY
                   headphoneWarningChanged)
    Q_PROPERTY(QString systemAudioNotice READ systemAudioNotice WRITE setSystemAudioNotice NOTIFY
                   systemAudioNoticeChanged)
    Q_PROPERTY(
        QString deviceNotice READ deviceNotice WRITE setDeviceNotice NOTIFY deviceNoticeChanged)
    Q_PROPERTY(QString recordingNotice READ recordingNotice WRITE setRecordingNotice NOTIFY
                   recordingNoticeChanged)
    Q_PROPERTY(QString speedNotice READ speedNotice WRITE setSpeedNotice NOTIFY speedNoticeChanged)
    Q_PROPERTY(bool alwaysOnTop READ alwaysOnTop WRITE setAlwaysOnTop NOTIFY alwaysOnTopChanged)
    Q_PROPERTY(QString nookDisplayUUID READ nookDisplayUUID WRITE setNookDisplayUUID NOTIFY
                   nookDisplayUUIDChanged)
    Q_PROPERTY(bool showDockIcon READ showDockIcon WRITE setShowDockIcon NOTIFY showDockIconChanged)
    Q_PROPERTY(bool transcribing READ transcribing NOTIFY transcribingChanged)
    Q_PROPERTY(
        bool nookCollapsed READ nookCollapsed WRITE setNookCollapsed NOTIFY nookCollapsedChanged)
    Q_PROPERTY(
        bool showingPicker READ showingPicker WRITE setShowingPicker NOTIFY showingPickerChanged)
    Q_PROPERTY(bool showingTranscript READ showingTranscript WRITE setShowingTranscript NOTIFY
                   showingTranscriptChanged)
    Q_PROPERTY(bool noMatchHint READ noMatchHint NOTIFY noMatchHintChanged)
    Q_PROPERTY(bool captureFlash READ captureFlash WRITE setCaptureFlash NOTIFY captureFlashChanged)
    Q_PROPERTY(bool keepSessionAudio READ keepSessionAudio WRITE setKeepSessionAudio NOTIFY
                   keepSessionAudioChanged)
    Q_PROPERTY(QString speechModel READ speechModel WRITE setSpeechModel NOTIFY speechModelChanged)
    Q_PROPERTY(
        bool warmLoadModel READ warmLoadModel WRITE setWarmLoadModel NOTIFY warmLoadModelChanged)
    Q_PROPERTY(bool earlyCards READ earlyCards WRITE setEarlyCards NOTIFY earlyCardsChanged)
    Q_PROPERTY(bool modelReady READ modelReady NOTIFY modelReadyChanged)
    Q_PROPERTY(
        int transcriptionBacklog READ transcriptionBacklog NOTIFY transcriptionBacklogChanged)
    Q_PROPERTY(bool debriefEnabled READ debriefEnabled WRITE setDebriefEnabled NOTIFY
                   debriefEnabledChanged)
    Q_PROPERTY(bool showAnswerTimer READ showAnswerTimer WRITE setShowAnswerTimer NOTIFY
                   showAnswerTimerChanged)
    Q_PROPERTY(QDateTime answerStarted READ answerStarted NOTIFY answerStartedChanged)
    Q_PROPERTY(bool rehearsing READ rehearsing NOTIFY rehearsingChanged)
    Q_PROPERTY(std::optional<quillet::RehearsalSummary> rehearsalSummary READ rehearsalSummary
                   NOTIFY rehearsalSummaryChanged)
    Q_PROPERTY(double autoCollapseSeconds READ autoCollapseSeconds WRITE setAutoCollapseSeconds
                   NOTIFY autoCollapseSecondsChanged)
    Q_PROPERTY(float micLevel READ micLevel NOTIFY micLevelChanged)
    Q_PROPERTY(
        float vadThreshold READ vadThreshold WRITE setVadThreshold NOTIFY vadThresholdChanged)
    Q_PROPERTY(double vadTrailingSilence READ vadTrailingSilence WRITE setVadTrailingSilence NOTIFY
                   vadTrailingSilenceChanged)
    Q_PROPERTY(quillet::NookState nookState READ nookState NOTIFY nookStateChanged)
    Q_PROPERTY(int uncoveredCount READ uncoveredCount NOTIFY uncoveredCountChanged)

public:
    // Without a bank the default bank is loaded (user file, shipped bank, or none); with one,
    // that bank is current with the "bundled" origin, in place of the default bank, and the
    // remembered interview is not applied. `log` must outlive the controller.
    SessionViewModel(std::optional<AnswerBank> bank, SessionLog* log, QString interviewsDirectory,
                     SessionServices services, QObject* parent = nullptr);
    ~SessionViewModel() override;

    // Published state.
    const AnswerBank& bank() const { return m_bank; }
    const BankOrigin& bankOrigin() const { return m_bankOrigin; }
    const QList<InterviewProfile>& interviews() const { return m_interviews; }
    const QString& activeInterviewID() const { return m_activeInterviewID; } // empty: none
    const QList<TranscriptLine>& lines() const { return m_lines; }
    const std::optional<Answer>& activeAnswer() const { return m_activeAnswer; }
    const QSet<int>& covered() const { return m_covered; }
    const Status& status() const { return m_status; }
    const QList<CallApp>& runningCallApps() const { return m_runningCallApps; }
    const std::optional<CallApp>& capturingApp() const { return m_capturingApp; }
    const QString& selectedCallAppID() const { return m_selectedCallAppID; } // empty: automatic
    const QString& selectedInputUID() const { return m_selectedInputUID; }   // empty: default
    bool micTesting() const { return m_micTesting; }
    const QString& selectedOutputUID() const { return m_selectedOutputUID; } // empty: leave alone
    const QList<AudioDevice>& inputDevices() const { return m_inputDevices; }
    const QList<AudioDevice>& outputDevices() const { return m_outputDevices; }
    const QString& defaultInputUID() const { return m_defaultInputUID; }   // empty: none
    const QString& defaultOutputUID() const { return m_defaultOutputUID; } // empty: none
    bool headphoneWarning() const { return m_headphoneWarning; }
    const QString& systemAudioNotice() const { return m_systemAudioNotice; } // empty: none
    const QString& deviceNotice() const { return m_deviceNotice; }           // empty: none
    // Set when the session log stops taking records: the session is no longer being recorded.
    const QString& recordingNotice() const { return m_recordingNotice; } // empty: none
    // Set when transcription fell behind the speech in this session, naming a smaller model.
    const QString& speedNotice() const { return m_speedNotice; } // empty: none
    bool alwaysOnTop() const { return m_alwaysOnTop; }
    const QString& nookDisplayUUID() const { return m_nookDisplayUUID; } // empty: none
    bool showDockIcon() const { return m_showDockIcon; }
    bool transcribing() const { return m_transcribing; }
    bool nookCollapsed() const { return m_nookCollapsed; }
    bool showingPicker() const { return m_showingPicker; }
    bool showingTranscript() const { return m_showingTranscript; }
    bool noMatchHint() const { return m_noMatchHint; }
    bool captureFlash() const { return m_captureFlash; }
    bool keepSessionAudio() const { return m_keepSessionAudio; }
    // "auto" or a model identifier (a short name such as base.en too).
    const QString& speechModel() const { return m_speechModel; }
    // The model the next load takes: the one given for this run, else the setting's.
    QString modelToLoad() const;
    // The model "auto" stands for, and whether this machine's speed has been measured for it.
    QString automaticModel() const;
    bool speedMeasured() const { return measuredSpeed().has_value(); }
    bool warmLoadModel() const { return m_warmLoadModel; }
    bool modelReady() const { return m_modelReady; }
    // Whether the interviewer's words are looked at while still being spoken, for a card
    // before the question ends.
    bool earlyCards() const { return m_earlyCards; }
    int transcriptionBacklog() const { return m_transcriptionBacklog; }
    bool debriefEnabled() const { return m_debriefEnabled; }
    bool showAnswerTimer() const { return m_showAnswerTimer; }
    const QDateTime& answerStarted() const { return m_answerStarted; } // invalid: none
    bool rehearsing() const { return m_rehearsing; }
    const std::optional<RehearsalSummary>& rehearsalSummary() const { return m_rehearsalSummary; }
    double autoCollapseSeconds() const { return m_autoCollapseSeconds; }
    float micLevel() const { return m_micLevel; }
    float vadThreshold() const { return m_vadThreshold; }
    double vadTrailingSilence() const { return m_vadTrailingSilence; }
    NookState nookState() const { return m_nookState; }
    int uncoveredCount() const { return m_uncoveredCount; }

    // Unpublished state.
    const QString& lastThemLine() const { return m_lastThemLine; }
    const QString& interviewsDirectory() const { return m_interviewsDirectory; }
    const RollingWindow& themWindow() const { return m_themWindow; }
    const RollingWindow& meWindow() const { return m_meWindow; }
    Scheduler& scheduler() const { return *m_services.scheduler; }
    SessionLog& log() const { return *m_log; }

    // Settable by the interface. Assigning a remembered setting stores it and applies it.
    void setActiveInterviewID(const QString& slug);
    void setSelectedCallAppID(const QString& bundleID);
    void setSelectedInputUID(const QString& uid);
    void setSelectedOutputUID(const QString& uid);
    void setMicTesting(bool on);
    void setHeadphoneWarning(bool on);
    void setSystemAudioNotice(const QString& notice);
    void setDeviceNotice(const QString& notice);
    void setRecordingNotice(const QString& notice);
    void setSpeedNotice(const QString& notice);
    void setAlwaysOnTop(bool on);
    void setNookDisplayUUID(const QString& uuid);
    void setShowDockIcon(bool on);
    void setNookCollapsed(bool on);
    void setShowingPicker(bool on);
    void setCaptureFlash(bool on);
    void setShowingTranscript(bool on);
    void setKeepSessionAudio(bool on);
    void setSpeechModel(const QString& model);
    void setWarmLoadModel(bool on);
    void setEarlyCards(bool on);
    void setDebriefEnabled(bool on);
    void setShowAnswerTimer(bool on);
    void setAutoCollapseSeconds(double seconds);
    void setVadThreshold(float threshold);
    void setVadTrailingSilence(double seconds);

    // Operations.
    void ingest(Speaker who, const QString& text);
    void surface(const Answer& answer, const QString& via);
    void toggleBeat(int index);
    void dismissCard();
    void reloadBank(bool preserveActive);
    void refreshInterviews();
    void refreshDevices();
    // The call applications running now, as the settings window lists them.
    void refreshRunningCallApps();
    void startListening();
    void stopListening();
    void toggleListening();
    void warmLoad();
    // After a stop: `done` runs on the main thread once every utterance cut so far has been
    // transcribed and ingested, with 0, or after `timeoutSeconds` with the number still
    // waiting or being decoded.
    void finishTranscribing(double timeoutSeconds, std::function<void(int left)> done);
    // The debrief of the current session, or else of the newest log; opened when written.
    std::optional<QString> openLastDebrief();
    void startRehearsal(std::optional<Answer> answer, bool alsoListen);
    void rehearseAnother(bool alsoListen);
    void endRehearsal();

signals:
    void bankChanged();
    void bankOriginChanged();
    void interviewsChanged();
    void activeInterviewIDChanged();
    void linesChanged();
    void activeAnswerChanged();
    void coveredChanged();
    void statusChanged();
    void runningCallAppsChanged();
    void capturingAppChanged();
    void micTestingChanged();
    void inputDevicesChanged();
    void outputDevicesChanged();
    void defaultInputUIDChanged();
    void defaultOutputUIDChanged();
    void selectedCallAppIDChanged();
    void selectedInputUIDChanged();
    void selectedOutputUIDChanged();
    void headphoneWarningChanged();
    void systemAudioNoticeChanged();
    void deviceNoticeChanged();
    void recordingNoticeChanged();
    void speedNoticeChanged();
    void alwaysOnTopChanged();
    void nookDisplayUUIDChanged();
    void showDockIconChanged();
    void transcribingChanged();
    void nookCollapsedChanged();
    void showingPickerChanged();
    void showingTranscriptChanged();
    void noMatchHintChanged();
    void captureFlashChanged();
    void keepSessionAudioChanged();
    void speechModelChanged();
    void warmLoadModelChanged();
    void earlyCardsChanged();
    void modelReadyChanged();
    void transcriptionBacklogChanged();
    void debriefEnabledChanged();
    void showAnswerTimerChanged();
    void answerStartedChanged();
    void rehearsingChanged();
    void rehearsalSummaryChanged();
    void autoCollapseSecondsChanged();
    void micLevelChanged();
    void vadThresholdChanged();
    void vadTrailingSilenceChanged();
    void nookStateChanged();
    void uncoveredCountChanged();

    // Events, for views and printers that show what happened rather than what is.
    void lineIngested(const quillet::TranscriptLine& line);
    void cardSurfaced(const quillet::Answer& answer, const QString& via);
    void beatsCoveredBySpeech(const QList<int>& newlyCovered);
    // A debrief report was written and handed to the opener.
    void debriefOpened(const QString& path);
    // One utterance of a listening session went through the queue (and, with a line, through
    // matching); sent once its line was ingested, or when the next one was decoded.
    void utteranceTimed(const quillet::UtteranceTiming& timing);

private:
    using ChangeSignal = void (SessionViewModel::*)();
    // Stores a published value and announces it, when it changed. The values derived from it
    // are brought up to date first, so that whoever hears the change reads them current.
    template <typename T> void assign(T& field, T value, ChangeSignal changed) {
        if (field == value)
            return;
        field = std::move(value);
        if (m_pendingChanges) {
            m_pendingChanges->append(changed);
            return;
        }
        updateDerived();
        emit(this->*changed)();
    }
    // Makes the assignments of `change` as one: every listener hears of them once all are
    // stored and the derived values are current.
    template <typename F> void together(F&& change) {
        if (m_pendingChanges)
            return change();
        QList<ChangeSignal> pending;
        m_pendingChanges = &pending;
        change();
        m_pendingChanges = nullptr;
        updateDerived();
        for (ChangeSignal changed : pending)
            emit(this->*changed)();
    }
    // A remembered setting: stored on every assignment, announced when it changed.
    template <typename T>
    void assignSetting(Setting setting, T& field, T value, void (SessionViewModel::*changed)()) {
        m_settings.write(setting, value);
        assign(field, std::move(value), changed);
    }
    void updateDerived();

    void ingestThemLine(const QString& text, SessionRecord& record);
    void ingestMeLine(const QString& text, SessionRecord& record);
    void checkHeadphoneOverlap();
    void setCovered(QSet<int> covered);
    void scheduleAutoCollapse();
    void clearActiveCard();
    void selectBank();
    void readStoredSettings();
    void setUpInterviews();
    bool usesStandardBanksFolder() const;
    void watchLog();
    bool isListed(const QString& slug) const; // among the decodable interviews
    // Listening and devices.
    void setStatus(Status status);
    void setMicLevel(float level);
    void finishStartListening(const std::optional<QString>& loadError);
    void wireTranscriber();
    std::optional<QString> resolveInputDevice();
    std::optional<MicError> startMicrophone();
    std::optional<MicError> startMicrophoneOn(const std::optional<QString>& source);
    void soundServerLost(const QString& description);
    void endSession(Status end);
    void finishWarmLoad(const std::optional<QString>& error);
    void startCallAudio();
    void callAudioStopped(const std::optional<CaptureError>& error);
    void microphoneStopped(const MicError& error);
    void stopCaptures();
    void restartCallAudio();
    void restartMicrophone();
    void restartMicTest();
    void startMicTest();
    void stopMicTest();
    void applySelectedOutput();
    void applyGateTuning();
    void loadModel(bool forListening);
    bool needsSpeedMeasurement() const;
    Status firstLoadStatus() const;
    void measureSpeed(bool forListening);
    std::optional<MachineSpeed::Record> measuredSpeed() const;
    double decodeBudget(const QString& model) const;
    void fellBehind(const DecodeGovernor::Verdict& verdict);
    void enqueueUtterance(std::vector<float> audio, Speaker who, std::int64_t closingSilence);
    void lookAtOpenUtterance();
    void lookedAt(const QString& partial);
    void utteranceDecoded(UtteranceTiming timing, std::chrono::steady_clock::time_point decodedAt);
    void finishTiming(Speaker who, const QString& text);
    // Runs `job` on the main thread later; dropped if the controller is gone by then.
    void onMainThread(std::function<void()> job);
    SessionRecord newRecord(const QString& kind) const;

    SessionServices m_services;
    Settings m_settings;
    SessionLog* m_log;
    QString m_interviewsDirectory;
    DirectoryWatcher m_banksWatcher;

    AnswerBank m_bank;
    BankOrigin m_bankOrigin;
    // The bank given at construction (a command's --bank): it stands in for the default bank,
    // and the remembered interview is not applied over it.
    std::optional<AnswerBank> m_givenBank;
    QList<InterviewProfile> m_interviews;
    QString m_activeInterviewID;
    QList<TranscriptLine> m_lines;
    std::optional<Answer> m_activeAnswer;
    QSet<int> m_covered;
    Status m_status;
    QList<CallApp> m_runningCallApps;
    std::optional<CallApp> m_capturingApp;
    QString m_selectedCallAppID;
    QString m_selectedInputUID;
    bool m_micTesting = false;
    QString m_selectedOutputUID;
    QList<AudioDevice> m_inputDevices;
    QList<AudioDevice> m_outputDevices;
    QString m_defaultInputUID;
    QString m_defaultOutputUID;
    bool m_headphoneWarning = false;
    QString m_systemAudioNotice;
    QString m_deviceNotice;
    QString m_recordingNotice;
    QString m_speedNotice;
    bool m_alwaysOnTop = true;
    QString m_nookDisplayUUID;
    bool m_showDockIcon = false;
    bool m_transcribing = false;
    bool m_nookCollapsed = false;
    bool m_showingPicker = false;
    bool m_showingTranscript = false;
    bool m_noMatchHint = false;
    TimerHandle m_noMatchTask;
    QString m_lastThemLine;
    QList<ChangeSignal>* m_pendingChanges = nullptr; // while assignments are made together
    bool m_captureFlash = false;
    bool m_keepSessionAudio = false;
    QString m_speechModel = QStringLiteral("auto");
    bool m_warmLoadModel = false;
    bool m_earlyCards = true;
    bool m_modelReady = false;
    bool m_warmLoading = false;
    bool m_listenAfterWarmLoad = false; // listening was asked for while the warm load ran
    int m_transcriptionBacklog = 0;
    // This machine's speed is measured at most once per run: a failed measurement leaves the
    // fixed automatic choice for the rest of it.
    bool m_speedMeasureTried = false;
    bool m_measuringSpeed = false;
    std::optional<bool> m_loadAfterMeasuring; // the load that waits for it: for listening?
    DecodeGovernor m_governor;
    QString m_sessionModel; // the model the listening session decodes with
    bool m_debriefEnabled = true;
    bool m_showAnswerTimer = false;
    QDateTime m_answerStarted;
    bool m_rehearsing = false;
    std::optional<RehearsalSummary> m_rehearsalSummary;
    QDateTime m_rehearsalStart;
    double m_autoCollapseSeconds = 4.0;
    TimerHandle m_collapseTask;
    float m_micLevel = 0.0f;
    float m_vadThreshold = 0.012f;
    double m_vadTrailingSilence = 0.35;
    RollingWindow m_meWindow;
    RollingWindow m_themWindow;
    // The last utterance decoded, until its line is ingested; and when the last card came up.
    struct PendingTiming {
        UtteranceTiming timing;
        std::chrono::steady_clock::time_point decodedAt;
    };
    std::optional<PendingTiming> m_pendingTiming;
    std::chrono::steady_clock::time_point m_lastCardAt{};
    // When a look at the interviewer's open utterance brought up a card, until that
    // utterance is decoded.
    std::optional<std::chrono::steady_clock::time_point> m_earlyCardAt;
    double m_lastDecodeSeconds = 0; // the last utterance's decode, this session

    // Workers. The gates are fed on their capture's thread and reset on the main thread only
    // after that capture stopped.
    std::unique_ptr<Transcriber> m_transcriber;
    std::unique_ptr<MicCapture> m_mic;
    std::unique_ptr<MicCapture> m_micTest;
    std::unique_ptr<SystemAudioCapture> m_system;
    VADGate m_micVAD;
    VADGate m_sysVAD;
    // On the call capture's thread: how much of the open utterance the last look asked for.
    std::size_t m_lookedAtSamples = 0;
    // Bumped whenever a capture is started or abandoned, so that a late report of an earlier
    // capture is recognised and ignored.
    quint64 m_micGeneration = 0;
    quint64 m_systemGeneration = 0;

    NookState m_nookState = NookState::pill;
    int m_uncoveredCount = 0;
};

} // namespace quillet
