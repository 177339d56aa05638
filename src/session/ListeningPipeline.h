#pragma once

#include "audio/AudioSystem.h"
#include "audio/VADGate.h"
#include "bank/Speaker.h"
#include "bank/TranscriptLine.h"
#include "core/Scheduler.h"
#include "records/Debrief.h"
#include "records/FileOpener.h"
#include "session/SessionTypes.h"
#include "session/Settings.h"

#include <QObject>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace quillet {

class InputRouting;
class ModelChoice;
class RecognizerProvider;
class SessionFacts;
class SessionLog;
class Transcriber;

// What listening runs on; without a sound server or recognizers, starting fails with a message.
struct ListeningServices {
    Scheduler* scheduler = nullptr;                    // must outlive the pipeline
    AudioSystem* audio = nullptr;                      // must outlive the pipeline
    std::shared_ptr<RecognizerProvider> recognizers{}; // the transcription queue is made on it
    QString modelsDirectory{};                         // empty: the product folder's models/
    QString audioDirectory{};                          // empty: the product folder's audio/
    FileOpener* opener = nullptr;                      // opens debriefs; none: never opened
    DebriefFolders debriefFolders = DebriefFolders::standard();
};

// A listening session from start to stop: the model load, both captures with their gates, the
// transcription queue, early looks at the interviewer's words, the timings of each utterance,
// the fallbacks when a capture goes away, and the debrief at the end. Lines and looks leave as
// signals; what the session heard is read back through SessionFacts. Main thread only.
class ListeningPipeline : public QObject {
    Q_OBJECT
public:
    // `models`, `routing`, `facts`, `log` and `settings` must outlive the pipeline.
    ListeningPipeline(ListeningServices services, ModelChoice& models, InputRouting& routing,
                      const SessionFacts& facts, SessionLog& log, Settings& settings,
                      QObject* parent = nullptr);
    ~ListeningPipeline() override;

    const Status& status() const { return m_status; }
    bool listening() const { return m_status.kind == Status::Kind::listening; }
    const std::optional<CallApp>& capturingApp() const { return m_capturingApp; }
    const QString& systemAudioNotice() const { return m_systemAudioNotice; } // empty: none
    bool transcribing() const { return m_transcribing; }
    int transcriptionBacklog() const { return m_transcriptionBacklog; }
    bool earlyCards() const { return m_earlyCards; }
    bool keepSessionAudio() const { return m_keepSessionAudio; }
    bool debriefEnabled() const { return m_debriefEnabled; }
    float vadThreshold() const { return m_vadThreshold; }
    double vadTrailingSilence() const { return m_vadTrailingSilence; }

    void setSystemAudioNotice(const QString& notice);
    void setEarlyCards(bool on);
    void setKeepSessionAudio(bool on);
    void setDebriefEnabled(bool on);
    void setVadThreshold(float threshold);
    void setVadTrailingSilence(double seconds);

    void startListening();
    void stopListening();
    void toggleListening();
    // Loads the model ahead of the first session.
    void warmLoad();
    // How long a stop waits for what the captures had already cut before the debrief.
    static constexpr double kStopDrainSeconds = 10.0;
    // The same when the program quits: the user is leaving and the desktop may be logging out.
    static constexpr double kQuitDrainSeconds = 3.0;
    // The program quits: a session under way (or loading) ends as at Stop, and its debrief is
    // written but not opened. `done` runs on the main thread once that is over.
    void endForQuit(std::function<void()> done);

    // After a stop: `done` runs on the main thread once every utterance cut so far has been
    // transcribed and handled, with 0, or after `timeoutSeconds` with the number still
    // waiting or being decoded. While a stop drains, `done` waits for that drain and its
    // debrief instead.
    void finishTranscribing(double timeoutSeconds, std::function<void(int left)> done);
    // The debrief of the current session, or else of the newest log; opened when written.
    std::optional<QString> openLastDebrief();
    // The captures again, with the choices made since they started.
    void restartCallAudio();
    void restartMicrophone();

    // What became of the session's words: a card came up (from a line or a look), a look's card
    // came up, a line was handled to the end.
    void cardSurfaced();
    void earlyCardShown();
    void lineSettled(Speaker who, const QString& text);

signals:
    void statusChanged();
    void capturingAppChanged();
    void systemAudioNoticeChanged();
    void transcribingChanged();
    void transcriptionBacklogChanged();
    void earlyCardsChanged();
    void keepSessionAudioChanged();
    void debriefEnabledChanged();
    void vadThresholdChanged();
    void vadTrailingSilenceChanged();
    // A transcript line was heard; the interviewer's open utterance reads `partial` so far.
    // `span`: when the line's speech was heard, when the gate timed it.
    void lineHeard(quillet::Speaker who, const QString& text,
                   const std::optional<quillet::SpeechSpan>& span);
    void openUtteranceHeard(const QString& partial);
    // The live microphone's level (0 when it stopped).
    void levelMeasured(float level);
    // Something the user should know about the devices.
    void notice(const QString& text);
    void debriefOpened(const QString& path);
    // A debrief was due but could not be written: why, and what to do.
    void debriefFailed(const QString& why);
    // One utterance went through the queue (and, with a line, through matching); sent once its
    // line was handled, or when the next one was decoded.
    void utteranceTimed(const quillet::UtteranceTiming& timing);

private:
    template <typename T> void assign(T& field, T value, void (ListeningPipeline::*changed)()) {
        if (field == value)
            return;
        field = std::move(value);
        emit(this->*changed)();
    }
    void setStatus(Status status);
    void onMainThread(std::function<void()> job);
    void wireTranscriber();
    void loadModel(bool forListening);
    Status firstLoadStatus() const;
    void finishStartListening(const std::optional<QString>& loadError);
    void finishWarmLoad(const std::optional<QString>& error);
    std::optional<MicError> startMicrophone();
    std::optional<MicError> startMicrophoneOn(const std::optional<QString>& source);
    void startCallAudio();
    void callAudioStopped(const std::optional<CaptureError>& error);
    void watchForCallApp(bool lost);
    void callAppMayHaveStarted();
    void microphoneStopped(const MicError& error);
    void soundServerLost(const QString& description);
    void stopCaptures();
    void endSession(Status end, double drainSeconds = kStopDrainSeconds);
    void waitForQueue(double timeoutSeconds, std::function<void(int left)> done);
    void applyGateTuning();
    void enqueueUtterance(std::vector<float> audio, Speaker who, std::int64_t closingSilence,
                          std::uint64_t closingLook = 0);
    void callAudioBlock(const std::vector<float>& block);
    void lookAtOpenUtterance();
    void lookIntoClosingSilence();
    void askToLook(std::vector<float> audio, std::uint64_t closing);
    void lookedAt(const QString& partial);
    void paceLooks(double seconds, double cpuSeconds);
    void utteranceDecoded(UtteranceTiming timing, std::chrono::steady_clock::time_point decodedAt);

    ListeningServices m_services;
    ModelChoice& m_models;
    InputRouting& m_routing;
    const SessionFacts& m_facts;
    SessionLog& m_log;
    Settings& m_settings;

    Status m_status;
    std::optional<CallApp> m_capturingApp;
    QString m_systemAudioNotice;
    bool m_transcribing = false;
    int m_transcriptionBacklog = 0;
    bool m_earlyCards = true;
    bool m_keepSessionAudio = false;
    bool m_debriefEnabled = true;
    float m_vadThreshold = 0.012f;
    double m_vadTrailingSilence = 0.35;
    bool m_warmLoading = false;
    bool m_listenAfterWarmLoad = false; // listening was asked for while the warm load ran
    bool m_quitting = false;            // debriefs are written, not opened

    // The last utterance decoded, until its line is handled; and when the last card came up.
    struct PendingTiming {
        UtteranceTiming timing;
        std::chrono::steady_clock::time_point decodedAt;
    };
    std::optional<PendingTiming> m_pendingTiming;
    // Sessions stopped whose last utterances are still being transcribed, and who waits for them.
    int m_closingSessions = 0;
    std::vector<std::function<void(int left)>> m_closeWaiters;
    std::chrono::steady_clock::time_point m_lastCardAt{};
    // When a look at the interviewer's open utterance brought up a card, until that
    // utterance is decoded.
    std::optional<std::chrono::steady_clock::time_point> m_earlyCardAt;
    // When the utterance just decoded was spoken, by speaker, until its line arrives.
    std::optional<SpeechSpan> m_heardSpan[2];
    std::chrono::steady_clock::time_point m_lookCardAt{}; // the last card a look brought up
    double m_lastDecodeSeconds = 0; // the last utterance's decode, this session

    // Workers. The gates are fed on their capture's thread and reset on the main thread only
    // after that capture stopped.
    std::unique_ptr<Transcriber> m_transcriber;
    std::unique_ptr<MicCapture> m_mic;
    std::unique_ptr<SystemAudioCapture> m_system;
    // While listening without the call: a watch for the call application (re)appearing, and
    // whether it was heard earlier in the session.
    std::unique_ptr<ServerWatch> m_callAppWatch;
    bool m_callAppLost = false;
    VADGate m_micVAD;
    VADGate m_sysVAD;
    // On the call capture's thread: how much of the open utterance the last look asked for;
    // the number of the look asked for in its closing silence, while nothing but silence
    // followed it (0: none), and the last number given.
    std::size_t m_lookedAtSamples = 0;
    std::uint64_t m_closingLook = 0;
    std::uint64_t m_closingLooks = 0;
    // The samples of speech between two early looks, paced on the main thread by what the
    // looks cost and read on the call capture's thread.
    std::atomic<std::size_t> m_lookStepSamples;
    // What the looks of this session cost, smoothed (seconds of wall and processor time).
    double m_lookSeconds = 0;
    double m_lookCpuSeconds = 0;
    // Bumped whenever a capture is started or abandoned, so that a late report of an earlier
    // capture is recognised and ignored.
    quint64 m_micGeneration = 0;
    quint64 m_systemGeneration = 0;
};

} // namespace quillet
