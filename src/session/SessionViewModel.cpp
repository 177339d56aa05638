/*
 * Builds the interface's single view model from five parts and wires them together. The bank
 * library, session engine, model choice, listening pipeline and audio choices are fed from the
 * injected services. Heard lines go to the engine, and the engine's cards and settled lines go
 * back to the pipeline. Each part's change signal is re-emitted under this object's own name after
 * the derived nook state is refreshed. The constructor fixes the order: hand the engine the first
 * bank, wire, relay, apply stored settings, set up the library, and compute the nook state.
 */
#include "session/SessionViewModel.h"

#include "records/SessionLog.h"

namespace quillet {

namespace {
// Picks out the services the listening pipeline is built from; preferences, bank sources and the
// model override go to the other parts instead.
ListeningServices listeningServices(const SessionServices& services) {
    return {services.scheduler,       services.audio,          services.recognizers,
            services.modelsDirectory, services.audioDirectory, services.opener,
            services.debriefFolders};
}
} // namespace

SessionViewModel::SessionViewModel(std::optional<AnswerBank> bank, SessionLog* log,
                                   QString interviewsDirectory, SessionServices services,
                                   QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_settings(*m_services.preferences)
    , m_log(log)
    , m_library(std::move(bank), std::move(interviewsDirectory), m_services.bankSources, m_settings,
                *m_services.scheduler)
    , m_engine(*log, *m_services.scheduler)
    , m_models(m_services.recognizers, m_services.model, m_settings)
    , m_pipeline(listeningServices(m_services), m_models, m_audio, m_engine, *log, m_settings)
    , m_audio(m_services.audio, m_settings, *m_services.scheduler) {
    // Scheduler, preferences and log are required; audio, recognizers and opener may be absent.
    // Q_ASSERT checks only in builds without QT_NO_DEBUG.
    Q_ASSERT(m_services.scheduler && m_services.preferences && m_log);
    // The engine starts from the bank the library holds now, without keeping an active card. Later
    // banks arrive only through the reloaded connection made in wireParts.
    m_engine.replaceBank(m_library.bank(), false);
    // Wiring and relaying come before stored settings are read. That way, changes the settings
    // setters cause in the parts already reach the other parts and this object's signals.
    wireParts();
    relayChanges();
    readStoredSettings();
    // The library is set up only after every other stored setting has been applied. The active
    // interview is skipped in readStoredSettings.
    m_library.setUp();
    // Recomputes the nook state once everything above has settled, so the first value the
    // interface reads is current.
    updateDerived();
    // Said where the user looks, not only on standard output: every setting is back at its
    // default, and the user would otherwise wonder why.
    if (const QString problem = m_services.preferences->problem(); !problem.isEmpty())
        setDeviceNotice(m_deviceNotice.isEmpty() ? problem
                                                 : m_deviceNotice + QLatin1Char(' ') + problem);
}

// Members are destroyed in reverse declaration order, so the audio choices go before the pipeline,
// and the engine before the library.
SessionViewModel::~SessionViewModel() = default;

// How the parts hand on to each other: lines heard become the engine's lines, its cards and
// settled lines time the pipeline's utterances, a reloaded bank reaches the engine.
void SessionViewModel::wireParts() {
    // The reload's preserveActive flag passes straight to the engine, which decides whether the
    // shown card survives the new bank.
    connect(&m_library, &BankLibrary::reloaded, this, [this](bool preserveActive) {
        m_engine.replaceBank(m_library.bank(), preserveActive);
    });
    connect(&m_pipeline, &ListeningPipeline::lineHeard, this,
            [this](Speaker who, const QString& text, const std::optional<SpeechSpan>& span) {
                // Heard lines carry their speech span, unlike lines given through ingest below,
                // which go in without one.
                m_engine.ingest(who, text, span);
            });
    connect(&m_pipeline, &ListeningPipeline::openUtteranceHeard, this,
            [this](const QString& partial) {
                // A partial utterance can surface a card before it is finished. Only when the
                // engine did show one is the pipeline told, so it can mark the card as early.
                if (m_engine.lookAt(partial))
                    m_pipeline.earlyCardShown();
            });
    connect(&m_engine, &SessionEngine::cardSurfaced, this, [this] { m_pipeline.cardSurfaced(); });
    // Listening that a rehearsal started ends with it, however it ends: the user began idle
    // and is idle again. A session live before the rehearsal goes on; a failed start stays
    // shown.
    connect(&m_engine, &SessionEngine::rehearsingChanged, this, [this] {
        // std::exchange reads the flag and clears it in one step. While still rehearsing, the flag
        // is left as it is. Once rehearsal ends, the flag is cleared, and the handler returns if
        // it was false, leaving listening the rehearsal did not start untouched.
        if (m_engine.rehearsing() || !std::exchange(m_listeningForRehearsal, false))
            return;
        const Status::Kind kind = m_pipeline.status().kind;
        // Only these three kinds count as listening begun by the rehearsal. Any other kind, such
        // as a start that failed, is left on show.
        if (kind == Status::Kind::listening || kind == Status::Kind::downloadingModel ||
            kind == Status::Kind::preparingModel)
            stopListening();
    });
    // The pipeline gets only the speaker and text of each line the engine has settled.
    connect(&m_engine, &SessionEngine::lineSettled, this,
            [this](const TranscriptLine& line) { m_pipeline.lineSettled(line.who, line.text); });
    // This connection is made before statusChanged is relayed, and Qt calls slots in connection
    // order. So sessionEnded runs before this object announces the new status.
    connect(&m_pipeline, &ListeningPipeline::statusChanged, this, [this] {
        m_audio.setSessionLive(m_pipeline.listening());
        // sessionEnded runs only on the change from listening to not listening. Example:
        // m_wasListening true and listening() now false calls it. False then false, or false then
        // true, does not.
        if (std::exchange(m_wasListening, m_pipeline.listening()) && !m_pipeline.listening())
            sessionEnded();
    });
    // Each of the four notice sources below replaces the whole device notice with its text.
    const auto showNotice = [this](const QString& text) { setDeviceNotice(text); };
    connect(&m_library, &BankLibrary::notice, this, showNotice);
    // A bank file fixed takes its notice away; any other notice shown since stays.
    connect(&m_library, &BankLibrary::bankFileProblemChanged, this,
            [this, told = QString()]() mutable {
                if (!told.isEmpty() && m_deviceNotice == told)
                    setDeviceNotice(QString());
                told = m_library.bankFileProblem();
            });
    connect(&m_audio, &AudioChoices::notice, this, showNotice);
    connect(&m_pipeline, &ListeningPipeline::notice, this, showNotice);
    connect(&m_pipeline, &ListeningPipeline::debriefFailed, this, showNotice);
    connect(&m_audio, &AudioChoices::defaultMicrophoneChanged, this, [this](const QString& name) {
        // While listening, the microphone restarts on the new default and the user is told why.
        // During a mic test, only the test restarts; otherwise nothing happens.
        if (m_pipeline.listening()) {
            m_pipeline.restartMicrophone();
            setDeviceNotice(QStringLiteral("Now listening through %1, the system's new default "
                                           "microphone.")
                                .arg(name));
        } else if (m_audio.micTesting()) {
            m_audio.restartMicTest();
        }
    });
    // The live session and the mic test both feed the same micLevel property.
    connect(&m_pipeline, &ListeningPipeline::levelMeasured, this, &SessionViewModel::setMicLevel);
    connect(&m_audio, &AudioChoices::levelMeasured, this, &SessionViewModel::setMicLevel);
}

// Each part's change is this object's change, under the same name.
void SessionViewModel::relayChanges() {
    using S = SessionViewModel;
    // Each relay refreshes the nook state before emitting, so a listener reading nookState sees it
    // current.
    relay(&m_library, &BankLibrary::bankChanged, &S::bankChanged);
    relay(&m_library, &BankLibrary::bankOriginChanged, &S::bankOriginChanged);
    relay(&m_library, &BankLibrary::interviewsChanged, &S::interviewsChanged);
    relay(&m_library, &BankLibrary::bankFileProblemChanged, &S::bankFileProblemChanged);
    relay(&m_library, &BankLibrary::activeInterviewIDChanged, &S::activeInterviewIDChanged);

    relay(&m_engine, &SessionEngine::linesChanged, &S::linesChanged);
    relay(&m_engine, &SessionEngine::activeAnswerChanged, &S::activeAnswerChanged);
    relay(&m_engine, &SessionEngine::coveredChanged, &S::coveredChanged);
    relay(&m_engine, &SessionEngine::headphoneWarningChanged, &S::headphoneWarningChanged);
    relay(&m_engine, &SessionEngine::recordingNoticeChanged, &S::recordingNoticeChanged);
    relay(&m_engine, &SessionEngine::nookCollapsedChanged, &S::nookCollapsedChanged);
    relay(&m_engine, &SessionEngine::noMatchHintChanged, &S::noMatchHintChanged);
    relay(&m_engine, &SessionEngine::answerStartedChanged, &S::answerStartedChanged);
    relay(&m_engine, &SessionEngine::rehearsingChanged, &S::rehearsingChanged);
    relay(&m_engine, &SessionEngine::rehearsalSummaryChanged, &S::rehearsalSummaryChanged);
    relay(&m_engine, &SessionEngine::autoCollapseSecondsChanged, &S::autoCollapseSecondsChanged);
    relay(&m_engine, &SessionEngine::uncoveredCountChanged, &S::uncoveredCountChanged);
    relay(&m_engine, &SessionEngine::closeMatchingChanged, &S::closeMatchingChanged);
    relay(&m_engine, &SessionEngine::cardsOnlyWhenAskedChanged, &S::cardsOnlyWhenAskedChanged);
    relay(&m_engine, &SessionEngine::matchGuessChanged, &S::matchGuessChanged);
    // Events are connected signal to signal with their arguments. They skip updateDerived, since
    // they report what happened rather than a changed value.
    connect(&m_engine, &SessionEngine::lineIngested, this, &S::lineIngested);
    connect(&m_engine, &SessionEngine::cardSurfaced, this, &S::cardSurfaced);
    connect(&m_engine, &SessionEngine::beatsCoveredBySpeech, this, &S::beatsCoveredBySpeech);

    relay(&m_models, &ModelChoice::speechModelChanged, &S::speechModelChanged);
    relay(&m_models, &ModelChoice::warmLoadModelChanged, &S::warmLoadModelChanged);
    relay(&m_models, &ModelChoice::modelReadyChanged, &S::modelReadyChanged);
    relay(&m_models, &ModelChoice::speedNoticeChanged, &S::speedNoticeChanged);

    relay(&m_pipeline, &ListeningPipeline::statusChanged, &S::statusChanged);
    relay(&m_pipeline, &ListeningPipeline::capturingAppChanged, &S::capturingAppChanged);
    relay(&m_pipeline, &ListeningPipeline::systemAudioNoticeChanged, &S::systemAudioNoticeChanged);
    relay(&m_pipeline, &ListeningPipeline::transcribingChanged, &S::transcribingChanged);
    relay(&m_pipeline, &ListeningPipeline::transcriptionBacklogChanged,
          &S::transcriptionBacklogChanged);
    relay(&m_pipeline, &ListeningPipeline::earlyCardsChanged, &S::earlyCardsChanged);
    relay(&m_pipeline, &ListeningPipeline::keepSessionAudioChanged, &S::keepSessionAudioChanged);
    relay(&m_pipeline, &ListeningPipeline::debriefEnabledChanged, &S::debriefEnabledChanged);
    relay(&m_pipeline, &ListeningPipeline::vadThresholdChanged, &S::vadThresholdChanged);
    relay(&m_pipeline, &ListeningPipeline::vadTrailingSilenceChanged,
          &S::vadTrailingSilenceChanged);
    // The debrief path and utterance timings pass through as events, like the engine's above.
    connect(&m_pipeline, &ListeningPipeline::debriefOpened, this, &S::debriefOpened);
    connect(&m_pipeline, &ListeningPipeline::utteranceTimed, this, &S::utteranceTimed);

    relay(&m_audio, &AudioChoices::runningCallAppsChanged, &S::runningCallAppsChanged);
    relay(&m_audio, &AudioChoices::selectedCallAppIDChanged, &S::selectedCallAppIDChanged);
    relay(&m_audio, &AudioChoices::selectedInputUIDChanged, &S::selectedInputUIDChanged);
    relay(&m_audio, &AudioChoices::selectedOutputUIDChanged, &S::selectedOutputUIDChanged);
    relay(&m_audio, &AudioChoices::micTestingChanged, &S::micTestingChanged);
    relay(&m_audio, &AudioChoices::inputDevicesChanged, &S::inputDevicesChanged);
    relay(&m_audio, &AudioChoices::outputDevicesChanged, &S::outputDevicesChanged);
    relay(&m_audio, &AudioChoices::defaultInputUIDChanged, &S::defaultInputUIDChanged);
    relay(&m_audio, &AudioChoices::defaultOutputUIDChanged, &S::defaultOutputUIDChanged);
}

// Priority order: presenting when an answer is active and not collapsed, then working while
// transcribing, else pill. Example: an active but collapsed answer during transcription gives
// working. nookStateChanged is emitted only when the result differs from the stored state.
void SessionViewModel::updateDerived() {
    NookState state = NookState::pill;
    if (m_engine.activeAnswer() && !m_engine.nookCollapsed())
        state = NookState::presenting;
    else if (m_pipeline.transcribing())
        state = NookState::working;
    if (state != m_nookState) {
        m_nookState = state;
        emit nookStateChanged();
    }
}

// --- setters ---------------------------------------------------------------------------------

void SessionViewModel::setHeadphoneWarning(bool on) {
    m_engine.setHeadphoneWarning(on);
}
void SessionViewModel::setSystemAudioNotice(const QString& notice) {
    m_pipeline.setSystemAudioNotice(notice);
}
void SessionViewModel::setDeviceNotice(const QString& notice) {
    // Setting the same text again emits nothing, through assign's equality check.
    assign(m_deviceNotice, notice, &SessionViewModel::deviceNoticeChanged);
}
void SessionViewModel::setRecordingNotice(const QString& notice) {
    m_engine.setRecordingNotice(notice);
}
void SessionViewModel::setSpeedNotice(const QString& notice) {
    m_models.setSpeedNotice(notice);
}
void SessionViewModel::setAlwaysOnTop(bool on) {
    // assignSetting writes the preference even when the value is unchanged, but announces only a
    // change.
    assignSetting(Setting::alwaysOnTop, m_alwaysOnTop, on, &SessionViewModel::alwaysOnTopChanged);
}
void SessionViewModel::setNookDisplayUUID(const QString& uuid) {
    assignSetting(Setting::nookDisplay, m_nookDisplayUUID, uuid,
                  &SessionViewModel::nookDisplayUUIDChanged);
}
void SessionViewModel::setShowDockIcon(bool on) {
    assignSetting(Setting::showDockIcon, m_showDockIcon, on,
                  &SessionViewModel::showDockIconChanged);
}
void SessionViewModel::setNookCollapsed(bool on) {
    m_engine.setNookCollapsed(on);
}
void SessionViewModel::setShowingPicker(bool on) {
    assign(m_showingPicker, on, &SessionViewModel::showingPickerChanged);
}
void SessionViewModel::setCaptureFlash(bool on) {
    assign(m_captureFlash, on, &SessionViewModel::captureFlashChanged);
}
void SessionViewModel::setShowingTranscript(bool on) {
    assign(m_showingTranscript, on, &SessionViewModel::showingTranscriptChanged);
}
void SessionViewModel::setKeepSessionAudio(bool on) {
    m_pipeline.setKeepSessionAudio(on);
}
void SessionViewModel::setSpeechModel(const QString& model) {
    m_models.setSpeechModel(model); // a session under way keeps the model it has
}
void SessionViewModel::setCloseMatching(bool on) {
    // The value is stored here because the engine holds the live flag. It is written on every
    // call, changed or not.
    m_settings.write(Setting::closeMatching, on);
    m_engine.setCloseMatching(on);
}

void SessionViewModel::setCardsOnlyWhenAsked(bool on) {
    m_settings.write(Setting::cardsOnlyWhenAsked, on);
    m_engine.setCardsOnlyWhenAsked(on);
}
void SessionViewModel::setEarlyCards(bool on) {
    m_pipeline.setEarlyCards(on);
}
void SessionViewModel::setWarmLoadModel(bool on) {
    // Turning it on, including when stored settings are read at construction, starts a warm load
    // at once. Turning it off only records the choice.
    m_models.setWarmLoadModel(on);
    if (on)
        warmLoad();
}
void SessionViewModel::setDebriefEnabled(bool on) {
    m_pipeline.setDebriefEnabled(on);
}
void SessionViewModel::setShowAnswerTimer(bool on) {
    assignSetting(Setting::showAnswerTimer, m_showAnswerTimer, on,
                  &SessionViewModel::showAnswerTimerChanged);
}
void SessionViewModel::setAutoCollapseSeconds(double seconds) {
    // Written to the preferences before the engine applies it, on every call.
    m_settings.write(Setting::autoCollapseSeconds, seconds);
    m_engine.setAutoCollapseSeconds(seconds);
}
void SessionViewModel::setVadThreshold(float threshold) {
    m_pipeline.setVadThreshold(threshold);
}
void SessionViewModel::setVadTrailingSilence(double seconds) {
    m_pipeline.setVadTrailingSilence(seconds);
}
// Called for every measured level; assign drops repeats of the same value.
void SessionViewModel::setMicLevel(float level) {
    assign(m_micLevel, level, &SessionViewModel::micLevelChanged);
}

void SessionViewModel::setSelectedCallAppID(const QString& bundleID) {
    m_audio.setSelectedCallAppID(bundleID);
    // A new call app takes effect mid-session by restarting call audio. When not listening, the
    // choice is only stored.
    if (m_pipeline.listening())
        m_pipeline.restartCallAudio();
}

void SessionViewModel::setSelectedInputUID(const QString& uid) {
    m_audio.setSelectedInputUID(uid);
    // A live session restarts its microphone; otherwise a running mic test restarts on the new
    // input. The output choice below restarts nothing.
    if (m_pipeline.listening())
        m_pipeline.restartMicrophone();
    else if (m_audio.micTesting())
        m_audio.restartMicTest();
}

void SessionViewModel::setSelectedOutputUID(const QString& uid) {
    m_audio.setSelectedOutputUID(uid);
}

void SessionViewModel::setMicTesting(bool on) {
    m_audio.setMicTesting(on);
}

void SessionViewModel::setActiveInterviewID(const QString& slug) {
    m_library.setActiveInterviewID(slug);
}

// Each stored setting is applied through its public setter. Settings setters may therefore write
// the value back to the preferences as they apply it.
void SessionViewModel::readStoredSettings() {
    for (const SettingSpec& spec : allSettings()) {
        if (spec.setting == Setting::activeInterview)
            continue; // read with the per-interview banks
        QJsonValue value = m_settings.read(spec.setting);
        // An absent setting is skipped unless its spec asks to be read anyway. In that case, its
        // fallback goes through the same setter as a stored value.
        if (value.isUndefined()) {
            if (!spec.readWhenAbsent)
                continue;
            value = spec.fallback;
        }
        switch (spec.setting) {
        case Setting::callApp:
            setSelectedCallAppID(value.toString());
            break;
        case Setting::inputDevice:
            setSelectedInputUID(value.toString());
            break;
        case Setting::outputDevice:
            setSelectedOutputUID(value.toString());
            break;
        case Setting::showDockIcon:
            setShowDockIcon(value.toBool());
            break;
        case Setting::nookDisplay:
            setNookDisplayUUID(value.toString());
            break;
        case Setting::alwaysOnTop:
            setAlwaysOnTop(value.toBool());
            break;
        case Setting::showAnswerTimer:
            setShowAnswerTimer(value.toBool());
            break;
        case Setting::debriefEnabled:
            setDebriefEnabled(value.toBool());
            break;
        case Setting::keepSessionAudio:
            setKeepSessionAudio(value.toBool());
            break;
        case Setting::speechModel:
            setSpeechModel(value.toString());
            break;
        case Setting::warmLoadModel:
            setWarmLoadModel(value.toBool());
            break;
        case Setting::earlyCards:
            setEarlyCards(value.toBool());
            break;
        case Setting::closeMatching:
            setCloseMatching(value.toBool());
            break;
        case Setting::cardsOnlyWhenAsked:
            setCardsOnlyWhenAsked(value.toBool());
            break;
        case Setting::vadThreshold:
            // Stored as a JSON double and narrowed to the pipeline's float.
            setVadThreshold(float(value.toDouble()));
            break;
        case Setting::vadTrailingSilence:
            setVadTrailingSilence(value.toDouble());
            break;
        case Setting::autoCollapseSeconds:
            setAutoCollapseSeconds(value.toDouble());
            break;
        // Listed so the switch names every Setting. activeInterview never gets here because of the
        // skip at the top of the loop.
        case Setting::activeInterview:
        case Setting::checkForUpdates: // read by the updater
            break;
        }
    }
}

// --- operations ------------------------------------------------------------------------------

void SessionViewModel::ingest(Speaker who, const QString& text) {
    // Text typed or given directly goes in without a speech span.
    m_engine.ingest(who, text);
}
void SessionViewModel::surface(const Answer& answer, const QString& via) {
    m_engine.surface(answer, via);
}
void SessionViewModel::toggleBeat(int index) {
    m_engine.toggleBeat(index);
}
void SessionViewModel::dismissCard() {
    m_engine.dismissCard();
}
void SessionViewModel::reloadBank(bool preserveActive) {
    m_library.reload(preserveActive);
}
void SessionViewModel::refreshInterviews() {
    m_library.refreshInterviews();
}
void SessionViewModel::refreshDevices() {
    m_audio.refreshDevices();
}
void SessionViewModel::refreshRunningCallApps() {
    m_audio.refreshRunningCallApps();
}
void SessionViewModel::startListening() {
    m_pipeline.startListening();
}
void SessionViewModel::stopListening() {
    m_pipeline.stopListening();
}
// What a session raised about its devices and its recording is over with it; a fault that
// outlives it (the bank file, a log that still cannot write) stays said.
void SessionViewModel::sessionEnded() {
    // Any device notice other than the current bank file problem is cleared. The bank file problem
    // stays while it lasts.
    if (m_deviceNotice != m_library.bankFileProblem())
        setDeviceNotice(QString());
    // The recording notice is cleared only if there is one and the log can still write; a disabled
    // log keeps it shown.
    if (!m_engine.recordingNotice().isEmpty() && !m_log->isDisabled())
        setRecordingNotice(QString());
}

void SessionViewModel::endForQuit(std::function<void()> done) {
    m_pipeline.endForQuit(std::move(done));
}
void SessionViewModel::toggleListening() {
    m_pipeline.toggleListening();
}
void SessionViewModel::warmLoad() {
    m_pipeline.warmLoad();
}
void SessionViewModel::finishTranscribing(double timeoutSeconds,
                                          std::function<void(int left)> done) {
    m_pipeline.finishTranscribing(timeoutSeconds, std::move(done));
}
std::optional<QString> SessionViewModel::openLastDebrief() {
    return m_pipeline.openLastDebrief();
}

void SessionViewModel::startRehearsal(std::optional<Answer> answer, bool alsoListen) {
    // Listening starts only if the engine accepted the rehearsal, listening was asked for, and no
    // session is live. A session already live is not flagged, so the rehearsal's end leaves it
    // running.
    if (m_engine.startRehearsal(std::move(answer)) && alsoListen && !m_pipeline.listening())
        listenForRehearsal();
}

void SessionViewModel::rehearseAnother(bool alsoListen) {
    // Same rule as startRehearsal, for the next rehearsal the engine picks.
    if (m_engine.rehearseAnother() && alsoListen && !m_pipeline.listening())
        listenForRehearsal();
}

void SessionViewModel::listenForRehearsal() {
    // The flag is set before listening starts, so the rehearsingChanged handler in wireParts knows
    // to stop it later.
    m_listeningForRehearsal = true;
    // Listening starts on the scheduler with no delay rather than inside this call. The check
    // skips starting if the rehearsal has already ended by then.
    m_services.scheduler->schedule(0, this, [this] {
        if (m_engine.rehearsing())
            startListening();
    });
}

void SessionViewModel::endRehearsal() {
    // When the engine emits rehearsingChanged, the handler in wireParts stops any listening the
    // rehearsal started.
    m_engine.endRehearsal();
}

} // namespace quillet
