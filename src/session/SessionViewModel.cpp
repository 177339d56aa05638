#include "session/SessionViewModel.h"

#include "records/SessionLog.h"
#include "session/BeatCoverage.h"
#include "session/HeadphoneOverlap.h"
#include "session/TextMatching.h"
#include "speech/Transcriber.h"

#include "core/ProductFolder.h"
#include "core/SafeFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QRandomGenerator>

#include <algorithm>

namespace quillet {

namespace {
constexpr double kNoMatchHintSeconds = 8.0;
} // namespace

SessionViewModel::SessionViewModel(std::optional<AnswerBank> bank, SessionLog* log,
                                   QString interviewsDirectory, SessionServices services,
                                   QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_settings(*m_services.preferences)
    , m_log(log)
    , m_interviewsDirectory(std::move(interviewsDirectory))
    , m_banksWatcher(*m_services.scheduler) {
    Q_ASSERT(m_services.scheduler && m_services.preferences && m_log);
    // Fields start at their initial values above; then the bank.
    if (bank) {
        m_givenBank = std::move(bank);
        m_bank = *m_givenBank;
        m_bankOrigin = BankOrigin::bundled();
    } else {
        LoadedBank loaded = loadDefaultBank(m_services.bankSources);
        m_bank = std::move(loaded.bank);
        m_bankOrigin = std::move(loaded.origin);
    }
    if (m_services.recognizers)
        m_transcriber = std::make_unique<Transcriber>(m_services.recognizers,
                                                      m_services.modelsDirectory.isEmpty()
                                                          ? ProductFolder::modelsDirectory()
                                                          : m_services.modelsDirectory);
    if (m_services.audio) {
        m_mic = m_services.audio->makeMicCapture();
        m_micTest = m_services.audio->makeMicCapture();
    }
    watchLog();
    readStoredSettings();
    if (m_services.audio)
        m_runningCallApps = m_services.audio->runningCallApps();
    setUpInterviews();
    updateDerived();
}

SessionViewModel::~SessionViewModel() {
    m_log->setFailureHandler({});
    if (m_noMatchTask)
        m_noMatchTask->cancel();
    if (m_collapseTask)
        m_collapseTask->cancel();
    // No worker may call back into a controller that is going away: stop the captures, then
    // let the queue finish with callbacks that do nothing.
    stopCaptures();
    if (m_micTest)
        m_micTest->stop();
    if (m_transcriber) {
        m_transcriber->setOnLine({});
        m_transcriber->setOnDropped({});
        m_transcriber->setOnBusyChange({});
        m_transcriber->setOnQueueDepth({});
        m_transcriber->setOnDecoded({});
        m_transcriber.reset();
    }
}

void SessionViewModel::watchLog() {
    // The log fails on its own queue; the notice is set on the main thread. The handler is
    // removed in the destructor, and a queued call to a deleted controller is dropped.
    const auto show = [this](const QString& reason) {
        setRecordingNotice(QStringLiteral("This session is not being recorded: ") + reason);
    };
    if (m_log->isDisabled())
        show(m_log->disabledReason());
    m_log->setFailureHandler([this, show](const QString& reason) {
        QMetaObject::invokeMethod(
            this, [show, reason] { show(reason); }, Qt::QueuedConnection);
    });
}

void SessionViewModel::updateDerived() {
    NookState state = NookState::pill;
    if (m_activeAnswer && !m_nookCollapsed)
        state = NookState::presenting;
    else if (m_transcribing)
        state = NookState::working;
    if (state != m_nookState) {
        m_nookState = state;
        emit nookStateChanged();
    }
    const int uncovered = m_activeAnswer ? int(m_activeAnswer->beats.size() - m_covered.size()) : 0;
    if (uncovered != m_uncoveredCount) {
        m_uncoveredCount = uncovered;
        emit uncoveredCountChanged();
    }
}

// --- setters ---------------------------------------------------------------------------------

void SessionViewModel::setHeadphoneWarning(bool on) {
    assign(m_headphoneWarning, on, &SessionViewModel::headphoneWarningChanged);
}
void SessionViewModel::setSystemAudioNotice(const QString& notice) {
    assign(m_systemAudioNotice, notice, &SessionViewModel::systemAudioNoticeChanged);
}
void SessionViewModel::setDeviceNotice(const QString& notice) {
    assign(m_deviceNotice, notice, &SessionViewModel::deviceNoticeChanged);
}
void SessionViewModel::setRecordingNotice(const QString& notice) {
    assign(m_recordingNotice, notice, &SessionViewModel::recordingNoticeChanged);
}
void SessionViewModel::setAlwaysOnTop(bool on) {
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
    assign(m_nookCollapsed, on, &SessionViewModel::nookCollapsedChanged);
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
    assignSetting(Setting::keepSessionAudio, m_keepSessionAudio, on,
                  &SessionViewModel::keepSessionAudioChanged);
}
void SessionViewModel::setSpeechModel(const QString& model) {
    // Takes effect with the next load: a session under way keeps the model it has.
    assignSetting(Setting::speechModel, m_speechModel, model,
                  &SessionViewModel::speechModelChanged);
}
void SessionViewModel::setEarlyCards(bool on) {
    assignSetting(Setting::earlyCards, m_earlyCards, on, &SessionViewModel::earlyCardsChanged);
}

void SessionViewModel::setWarmLoadModel(bool on) {
    assignSetting(Setting::warmLoadModel, m_warmLoadModel, on,
                  &SessionViewModel::warmLoadModelChanged);
    if (on)
        warmLoad();
}
void SessionViewModel::setDebriefEnabled(bool on) {
    assignSetting(Setting::debriefEnabled, m_debriefEnabled, on,
                  &SessionViewModel::debriefEnabledChanged);
}
void SessionViewModel::setShowAnswerTimer(bool on) {
    assignSetting(Setting::showAnswerTimer, m_showAnswerTimer, on,
                  &SessionViewModel::showAnswerTimerChanged);
}
void SessionViewModel::setAutoCollapseSeconds(double seconds) {
    assignSetting(Setting::autoCollapseSeconds, m_autoCollapseSeconds, seconds,
                  &SessionViewModel::autoCollapseSecondsChanged);
}
void SessionViewModel::setVadThreshold(float threshold) {
    assignSetting(Setting::vadThreshold, m_vadThreshold, threshold,
                  &SessionViewModel::vadThresholdChanged);
    applyGateTuning();
}
void SessionViewModel::setVadTrailingSilence(double seconds) {
    assignSetting(Setting::vadTrailingSilence, m_vadTrailingSilence, seconds,
                  &SessionViewModel::vadTrailingSilenceChanged);
    applyGateTuning();
}

void SessionViewModel::setSelectedCallAppID(const QString& bundleID) {
    assignSetting(Setting::callApp, m_selectedCallAppID, bundleID,
                  &SessionViewModel::selectedCallAppIDChanged);
    if (m_status.kind == Status::Kind::listening)
        restartCallAudio();
}

void SessionViewModel::setSelectedInputUID(const QString& uid) {
    assignSetting(Setting::inputDevice, m_selectedInputUID, uid,
                  &SessionViewModel::selectedInputUIDChanged);
    if (m_status.kind == Status::Kind::listening)
        restartMicrophone();
    else if (m_micTesting)
        restartMicTest();
}

void SessionViewModel::setSelectedOutputUID(const QString& uid) {
    assignSetting(Setting::outputDevice, m_selectedOutputUID, uid,
                  &SessionViewModel::selectedOutputUIDChanged);
    applySelectedOutput();
}

void SessionViewModel::setActiveInterviewID(const QString& slug) {
    if (slug == m_activeInterviewID)
        return;
    assign(m_activeInterviewID, slug, &SessionViewModel::activeInterviewIDChanged);
    if (usesStandardBanksFolder())
        m_settings.write(Setting::activeInterview, slug);
    reloadBank(false);
}

void SessionViewModel::setCovered(QSet<int> covered) {
    assign(m_covered, std::move(covered), &SessionViewModel::coveredChanged);
}

// --- transcript lines ------------------------------------------------------------------------

SessionRecord SessionViewModel::newRecord(const QString& kind) const {
    SessionRecord record;
    record.ts = m_services.scheduler->now();
    record.kind = kind;
    return record;
}

void SessionViewModel::ingest(Speaker who, const QString& text) {
    TranscriptLine line{QUuid::createUuid(), who, text, m_services.scheduler->now()};
    m_lines.append(line);
    emit linesChanged();
    emit lineIngested(line);

    checkHeadphoneOverlap();

    SessionRecord record = newRecord(QStringLiteral("line"));
    record.ts = line.at;
    record.who = speakerRawValue(who);
    record.text = text;
    if (who == Speaker::me)
        ingestMeLine(text, record);
    else
        ingestThemLine(text, record);
    m_log->write(std::move(record));
    finishTiming(who, text);
}

void SessionViewModel::checkHeadphoneOverlap() {
    if (!headphoneOverlap(m_lines) || m_headphoneWarning)
        return;
    setHeadphoneWarning(true);
    SessionRecord warning = newRecord(QStringLiteral("warning"));
    warning.text = QString::fromUtf8(kHeadphoneWarningText);
    m_log->write(std::move(warning));
}

void SessionViewModel::ingestThemLine(const QString& text, SessionRecord& record) {
    m_lastThemLine = text;
    const QString joined = m_themWindow.append(text);
    if (const Answer* match = bestMatch(joined, m_bank.answers)) {
        const Answer answer = *match; // the window is cleared below; keep our own copy
        m_themWindow.clear();
        assign(m_noMatchHint, false, &SessionViewModel::noMatchHintChanged);
        if (m_noMatchTask)
            m_noMatchTask->cancel();
        if (!m_activeAnswer || m_activeAnswer->id != answer.id)
            surface(answer, QStringLiteral("cue"));
    } else {
        assign(m_noMatchHint, true, &SessionViewModel::noMatchHintChanged);
        if (m_noMatchTask)
            m_noMatchTask->cancel();
        m_noMatchTask = m_services.scheduler->schedule(kNoMatchHintSeconds, this, [this] {
            assign(m_noMatchHint, false, &SessionViewModel::noMatchHintChanged);
        });
    }
    if (m_activeAnswer)
        record.answer = m_activeAnswer->id;
}

void SessionViewModel::ingestMeLine(const QString& text, SessionRecord& record) {
    if (!m_activeAnswer)
        return; // no card: the plain line record, and the window stays as it was
    const QString joined = m_meWindow.append(text);
    const QSet<int> hits = coveredBeats(joined, m_activeAnswer->beats);
    QList<int> newly;
    for (int index : hits)
        if (!m_covered.contains(index))
            newly.append(index);
    std::sort(newly.begin(), newly.end());
    setCovered(m_covered + hits);
    record.answer = m_activeAnswer->id;
    record.newlyCovered = newly;
    if (!newly.isEmpty())
        emit beatsCoveredBySpeech(newly);
    scheduleAutoCollapse();
}

// --- cards and beats -------------------------------------------------------------------------

void SessionViewModel::surface(const Answer& answer, const QString& via) {
    together([&] {
        assign(m_activeAnswer, std::optional<Answer>(answer),
               &SessionViewModel::activeAnswerChanged);
        setCovered({});
        setNookCollapsed(false);
        assign(m_answerStarted, m_services.scheduler->now(),
               &SessionViewModel::answerStartedChanged);
    });
    m_meWindow.clear();
    if (m_collapseTask)
        m_collapseTask->cancel();
    m_log->card(answer.id, via);
    m_lastCardAt = std::chrono::steady_clock::now();
    emit cardSurfaced(answer, via);
}

void SessionViewModel::toggleBeat(int index) {
    QSet<int> covered = m_covered;
    if (!covered.remove(index))
        covered.insert(index);
    setCovered(std::move(covered));
    setNookCollapsed(false);
    scheduleAutoCollapse();
    if (m_activeAnswer) {
        SessionRecord record = newRecord(QStringLiteral("toggle"));
        record.answer = m_activeAnswer->id;
        record.beat = index;
        record.covered = m_covered.contains(index);
        m_log->write(std::move(record));
    }
}

void SessionViewModel::scheduleAutoCollapse() {
    if (m_collapseTask)
        m_collapseTask->cancel();
    if (!m_activeAnswer || m_activeAnswer->beats.isEmpty() ||
        m_covered.size() != m_activeAnswer->beats.size())
        return;
    m_collapseTask = m_services.scheduler->schedule(m_autoCollapseSeconds, this, [this] {
        if (m_rehearsing)
            endRehearsal();
        else
            setNookCollapsed(true);
    });
}

void SessionViewModel::clearActiveCard() {
    together([&] {
        assign(m_activeAnswer, std::optional<Answer>(), &SessionViewModel::activeAnswerChanged);
        setCovered({});
        assign(m_answerStarted, QDateTime(), &SessionViewModel::answerStartedChanged);
    });
}

void SessionViewModel::dismissCard() {
    assign(m_rehearsalSummary, std::optional<RehearsalSummary>(),
           &SessionViewModel::rehearsalSummaryChanged);
    assign(m_rehearsing, false, &SessionViewModel::rehearsingChanged);
    clearActiveCard();
}

// --- bank ------------------------------------------------------------------------------------

void SessionViewModel::selectBank() {
    if (!m_activeInterviewID.isEmpty()) {
        if (std::optional<ProfileBank> profile =
                loadProfileBank(m_activeInterviewID, m_interviewsDirectory)) {
            const QString title = profile->bank.title.value_or(m_activeInterviewID);
            assign(m_bank, std::move(profile->bank), &SessionViewModel::bankChanged);
            assign(m_bankOrigin, BankOrigin::profile(title, profile->updated),
                   &SessionViewModel::bankOriginChanged);
            return;
        }
        // A missing or broken interview bank falls back to the default one; clearing the
        // interview itself is left to refreshInterviews.
    }
    if (m_givenBank) {
        assign(m_bank, AnswerBank(*m_givenBank), &SessionViewModel::bankChanged);
        assign(m_bankOrigin, BankOrigin::bundled(), &SessionViewModel::bankOriginChanged);
        return;
    }
    LoadedBank loaded = loadDefaultBank(m_services.bankSources);
    assign(m_bank, std::move(loaded.bank), &SessionViewModel::bankChanged);
    assign(m_bankOrigin, std::move(loaded.origin), &SessionViewModel::bankOriginChanged);
}

void SessionViewModel::reloadBank(bool preserveActive) {
    selectBank();
    const Answer* kept =
        preserveActive && m_activeAnswer ? m_bank.find(m_activeAnswer->id) : nullptr;
    if (kept) {
        const qsizetype beatCount = kept->beats.size();
        QSet<int> covered;
        for (int index : std::as_const(m_covered))
            if (index < beatCount)
                covered.insert(index);
        together([&] {
            assign(m_activeAnswer, std::optional<Answer>(*kept),
                   &SessionViewModel::activeAnswerChanged);
            setCovered(std::move(covered));
        });
    } else {
        clearActiveCard();
    }
    m_meWindow.clear();
    m_themWindow.clear();
}

// --- settings and per-interview banks --------------------------------------------------------

void SessionViewModel::readStoredSettings() {
    for (const SettingSpec& spec : allSettings()) {
        if (spec.setting == Setting::activeInterview)
            continue; // read with the per-interview banks
        QJsonValue value = m_settings.read(spec.setting);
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
        case Setting::vadThreshold:
            setVadThreshold(float(value.toDouble()));
            break;
        case Setting::vadTrailingSilence:
            setVadTrailingSilence(value.toDouble());
            break;
        case Setting::autoCollapseSeconds:
            setAutoCollapseSeconds(value.toDouble());
            break;
        case Setting::activeInterview:
        case Setting::checkForUpdates: // read by the updater
            break;
        }
    }
    applyGateTuning();
}

bool SessionViewModel::usesStandardBanksFolder() const {
    return QDir::cleanPath(QFileInfo(m_interviewsDirectory).absoluteFilePath()) ==
           QDir::cleanPath(QFileInfo(ProductFolder::banksDirectory()).absoluteFilePath());
}

void SessionViewModel::setUpInterviews() {
    if (usesStandardBanksFolder() && !m_givenBank)
        setActiveInterviewID(m_settings.string(Setting::activeInterview).value_or(QString()));
    refreshInterviews();
    if (!m_activeInterviewID.isEmpty())
        reloadBank(false);
    QPointer<SessionViewModel> self(this);
    m_banksWatcher.start(m_interviewsDirectory, [self] {
        if (!self)
            return;
        self->refreshInterviews();
        // An active interview that is still there but not listed is mid-rewrite: its bank
        // stays as it was until a later change completes the file.
        if (!self->m_activeInterviewID.isEmpty() && self->isListed(self->m_activeInterviewID))
            self->reloadBank(true);
    });
}

bool SessionViewModel::isListed(const QString& slug) const {
    return std::any_of(m_interviews.cbegin(), m_interviews.cend(),
                       [&](const InterviewProfile& p) { return p.slug == slug; });
}

void SessionViewModel::refreshInterviews() {
    assign(m_interviews, listProfiles(m_interviewsDirectory), &SessionViewModel::interviewsChanged);
    if (m_activeInterviewID.isEmpty() || isListed(m_activeInterviewID))
        return;
    // A file that is there but does not decode (yet) is being written: a tool's slow rewrite
    // must not cost the user the interview. Only a file that is gone ends it.
    if (isPlainSlug(m_activeInterviewID) &&
        SafeFiles::isRegularFile(
            QDir(m_interviewsDirectory).filePath(m_activeInterviewID + QStringLiteral(".json"))))
        return;
    setActiveInterviewID(QString());
    setDeviceNotice(
        QStringLiteral("The active interview's bank disappeared — using the default bank."));
}

// --- rehearsal -------------------------------------------------------------------------------

void SessionViewModel::startRehearsal(std::optional<Answer> answer, bool alsoListen) {
    if (!answer) {
        if (m_bank.answers.isEmpty())
            return;
        answer = m_bank.answers.at(QRandomGenerator::global()->bounded(m_bank.answers.size()));
    }
    assign(m_rehearsalSummary, std::optional<RehearsalSummary>(),
           &SessionViewModel::rehearsalSummaryChanged);
    assign(m_rehearsing, true, &SessionViewModel::rehearsingChanged);
    m_rehearsalStart = m_services.scheduler->now();
    surface(*answer, QStringLiteral("manual"));
    if (alsoListen && m_status.kind != Status::Kind::listening)
        m_services.scheduler->schedule(0, this, [this] { startListening(); });
}

void SessionViewModel::rehearseAnother(bool alsoListen) {
    std::optional<Answer> last =
        m_rehearsalSummary ? std::optional<Answer>(m_rehearsalSummary->answer) : m_activeAnswer;
    QList<Answer> candidates;
    for (const Answer& answer : std::as_const(m_bank.answers))
        if (!last || answer.id != last->id)
            candidates.append(answer);
    if (candidates.isEmpty())
        candidates = m_bank.answers;
    if (candidates.isEmpty())
        return startRehearsal(std::nullopt, alsoListen); // empty bank: does nothing
    startRehearsal(candidates.at(QRandomGenerator::global()->bounded(candidates.size())),
                   alsoListen);
}

void SessionViewModel::endRehearsal() {
    if (m_rehearsing && m_activeAnswer) {
        const double duration =
            m_rehearsalStart.isValid()
                ? double(m_rehearsalStart.msecsTo(m_services.scheduler->now())) / 1000.0
                : 0.0;
        assign(
            m_rehearsalSummary,
            std::optional<RehearsalSummary>(RehearsalSummary{*m_activeAnswer, m_covered, duration}),
            &SessionViewModel::rehearsalSummaryChanged);
    }
    assign(m_rehearsing, false, &SessionViewModel::rehearsingChanged);
}

} // namespace quillet
