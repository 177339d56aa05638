#pragma once

#include "audio/AudioSystem.h"
#include "bank/AnswerBank.h"
#include "bank/BankOrigin.h"
#include "bank/DefaultBank.h"
#include "bank/InterviewProfile.h"
#include "bank/TranscriptLine.h"
#include "core/Scheduler.h"
#include "records/Debrief.h"
#include "records/FileOpener.h"
#include "session/AudioChoices.h"
#include "session/BankLibrary.h"
#include "session/ListeningPipeline.h"
#include "session/ModelChoice.h"
#include "session/SessionTypes.h"
#include "session/Settings.h"
#include "session/engine/RollingWindow.h"
#include "session/engine/SessionEngine.h"

#include <QObject>

#include <memory>
#include <optional>

Q_DECLARE_METATYPE(quillet::CallApp)
Q_DECLARE_METATYPE(quillet::AudioDevice)

namespace quillet {

class SessionLog;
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

// The one object the interface binds to: every piece of state it shows and every operation it
// calls, composed of five parts that each own one concern — the bank library, the session
// engine (lines in, cards and ticked beats out), the listening pipeline (audio to lines), the
// model choice and the user's audio choices. It forwards to them, wires them together and
// keeps the state that belongs to the interface alone. Main thread only.
class SessionViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(quillet::AnswerBank bank READ bank NOTIFY bankChanged)
    Q_PROPERTY(quillet::BankOrigin bankOrigin READ bankOrigin NOTIFY bankOriginChanged)
    Q_PROPERTY(QList<quillet::InterviewProfile> interviews READ interviews NOTIFY interviewsChanged)
    // What is wrong with the user's bank file while the default bank stands in for it; "" none.
    Q_PROPERTY(QString bankFileProblem READ bankFileProblem NOTIFY bankFileProblemChanged)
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
    Q_PROPERTY(
        bool closeMatching READ closeMatching WRITE setCloseMatching NOTIFY closeMatchingChanged)
    Q_PROPERTY(bool cardsOnlyWhenAsked READ cardsOnlyWhenAsked WRITE setCardsOnlyWhenAsked NOTIFY
                   cardsOnlyWhenAskedChanged)
    // The answer an unmatched question seems to ask for, while the no-match hint shows; "" none.
    Q_PROPERTY(QString matchGuessID READ matchGuessID NOTIFY matchGuessChanged)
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
    const AnswerBank& bank() const { return m_library.bank(); }
    const BankOrigin& bankOrigin() const { return m_library.bankOrigin(); }
    const QList<InterviewProfile>& interviews() const { return m_library.interviews(); }
    const QString& bankFileProblem() const { return m_library.bankFileProblem(); }
    const QString& activeInterviewID() const { return m_library.activeInterviewID(); }
    const QList<TranscriptLine>& lines() const { return m_engine.lines(); }
    const std::optional<Answer>& activeAnswer() const { return m_engine.activeAnswer(); }
    const QSet<int>& covered() const { return m_engine.covered(); }
    const Status& status() const { return m_pipeline.status(); }
    const QList<CallApp>& runningCallApps() const { return m_audio.runningCallApps(); }
    const std::optional<CallApp>& capturingApp() const { return m_pipeline.capturingApp(); }
    const QString& selectedCallAppID() const { return m_audio.selectedCallAppID(); }
    const QString& selectedInputUID() const { return m_audio.selectedInputUID(); }
    bool micTesting() const { return m_audio.micTesting(); }
    const QString& selectedOutputUID() const { return m_audio.selectedOutputUID(); }
    const QList<AudioDevice>& inputDevices() const { return m_audio.inputDevices(); }
    const QList<AudioDevice>& outputDevices() const { return m_audio.outputDevices(); }
    const QString& defaultInputUID() const { return m_audio.defaultInputUID(); }
    const QString& defaultOutputUID() const { return m_audio.defaultOutputUID(); }
    bool headphoneWarning() const { return m_engine.headphoneWarning(); }
    const QString& systemAudioNotice() const { return m_pipeline.systemAudioNotice(); }
    const QString& deviceNotice() const { return m_deviceNotice; } // empty: none
    const QString& recordingNotice() const { return m_engine.recordingNotice(); }
    const QString& speedNotice() const { return m_models.speedNotice(); }
    bool alwaysOnTop() const { return m_alwaysOnTop; }
    const QString& nookDisplayUUID() const { return m_nookDisplayUUID; } // empty: none
    bool showDockIcon() const { return m_showDockIcon; }
    bool transcribing() const { return m_pipeline.transcribing(); }
    bool nookCollapsed() const { return m_engine.nookCollapsed(); }
    bool showingPicker() const { return m_showingPicker; }
    bool showingTranscript() const { return m_showingTranscript; }
    bool noMatchHint() const { return m_engine.noMatchHint(); }
    bool closeMatching() const { return m_engine.closeMatching(); }
    bool cardsOnlyWhenAsked() const { return m_engine.cardsOnlyWhenAsked(); }
    const std::optional<Answer>& matchGuess() const { return m_engine.matchGuess(); }
    QString matchGuessID() const { return matchGuess() ? matchGuess()->id : QString(); }
    bool captureFlash() const { return m_captureFlash; }
    bool keepSessionAudio() const { return m_pipeline.keepSessionAudio(); }
    const QString& speechModel() const { return m_models.speechModel(); }
    QString modelToLoad() const { return m_models.modelToLoad(); }
    QString automaticModel() const { return m_models.automaticModel(); }
    bool speedMeasured() const { return m_models.speedMeasured(); }
    bool warmLoadModel() const { return m_models.warmLoadModel(); }
    bool modelReady() const { return m_models.modelReady(); }
    // Why the last model load failed, until one succeeds; empty: none failed.
    const QString& modelLoadFailure() const { return m_models.loadFailure(); }
    // Why the sound server could not be reached when the devices were last read; empty: it
    // answered.
    const QString& soundServerProblem() const { return m_audio.serverProblem(); }
    bool earlyCards() const { return m_pipeline.earlyCards(); }
    int transcriptionBacklog() const { return m_pipeline.transcriptionBacklog(); }
    bool debriefEnabled() const { return m_pipeline.debriefEnabled(); }
    bool showAnswerTimer() const { return m_showAnswerTimer; }
    const QDateTime& answerStarted() const { return m_engine.answerStarted(); }
    bool rehearsing() const { return m_engine.rehearsing(); }
    const std::optional<RehearsalSummary>& rehearsalSummary() const {
        return m_engine.rehearsalSummary();
    }
    double autoCollapseSeconds() const { return m_engine.autoCollapseSeconds(); }
    float micLevel() const { return m_micLevel; }
    float vadThreshold() const { return m_pipeline.vadThreshold(); }
    double vadTrailingSilence() const { return m_pipeline.vadTrailingSilence(); }
    NookState nookState() const { return m_nookState; }
    int uncoveredCount() const { return m_engine.uncoveredCount(); }

    // Unpublished state.
    const QString& lastThemLine() const { return m_engine.lastThemLine(); }
    const QString& interviewsDirectory() const { return m_library.interviewsDirectory(); }
    const RollingWindow& themWindow() const { return m_engine.themWindow(); }
    const RollingWindow& meWindow() const { return m_engine.meWindow(); }
    Scheduler& scheduler() const { return *m_services.scheduler; }
    SessionLog& log() const { return *m_log; }
    // The session engine, for printers and drivers that follow the session itself.
    SessionEngine& engine() { return m_engine; }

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
    void setCloseMatching(bool on);
    void setCardsOnlyWhenAsked(bool on);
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
    // Before the program quits: listening ends as at Stop and the session's debrief is written
    // from the complete log, without opening it; `done` runs once that is over, within a few
    // seconds.
    void endForQuit(std::function<void()> done);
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
    void bankFileProblemChanged();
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
    void closeMatchingChanged();
    void cardsOnlyWhenAskedChanged();
    void matchGuessChanged();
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
    // Stores a value of the interface's own and announces it, when it changed.
    template <typename T> void assign(T& field, T value, ChangeSignal changed) {
        if (field == value)
            return;
        field = std::move(value);
        updateDerived();
        emit(this->*changed)();
    }
    // A remembered setting: stored on every assignment, announced when it changed.
    template <typename T>
    void assignSetting(Setting setting, T& field, T value, ChangeSignal changed) {
        m_settings.write(setting, value);
        assign(field, std::move(value), changed);
    }
    // Announces a part's change as this object's, once the derived values are current.
    template <typename Part, typename PartSignal>
    void relay(Part* part, PartSignal partSignal, ChangeSignal changed) {
        connect(part, partSignal, this, [this, changed] {
            updateDerived();
            emit(this->*changed)();
        });
    }
    void updateDerived();
    void wireParts();
    void relayChanges();
    void readStoredSettings();
    void listenForRehearsal();
    void sessionEnded();
    void setMicLevel(float level);

    SessionServices m_services;
    Settings m_settings;
    SessionLog* m_log;
    BankLibrary m_library;
    SessionEngine m_engine;
    ModelChoice m_models;
    ListeningPipeline m_pipeline; // before the audio choices: its microphone is made first
    AudioChoices m_audio;

    QString m_deviceNotice;
    bool m_alwaysOnTop = true;
    QString m_nookDisplayUUID;
    bool m_showDockIcon = false;
    bool m_showingPicker = false;
    bool m_showingTranscript = false;
    bool m_captureFlash = false;
    bool m_showAnswerTimer = false;
    bool m_listeningForRehearsal = false; // a rehearsal started listening; its end stops it
    bool m_wasListening = false;
    float m_micLevel = 0.0f;
    NookState m_nookState = NookState::pill;
};

} // namespace quillet
