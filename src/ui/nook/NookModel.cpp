/*
 * Adapts the session view model for the Nook's QML interface: it relays the view model's change
 * signals as its own grouped notify signals, derives display text and colours from the view
 * model's state, and turns the interface's calls into view-model actions. It keeps some state of
 * its own: which main area shows (pill, picker, card or summary), the card's beat rows, where
 * newly covered beats linger on timers before they leave, a short waveform history, the answer
 * clock's tick, and a two-press quit while listening. Timers come from the injected scheduler and
 * are held as handles so they can be cancelled.
 */
#include "ui/nook/NookModel.h"

#include "core/Counted.h"
#include "session/SessionViewModel.h"
#include "ui/nook/NookText.h"

#include <QCoreApplication>
#include <QPointer>

#include <cstdio>

namespace quillet::nook {

// Quitting defaults to ending the event loop with status 0; tracing is on whenever
// QUILLET_NOOK_TRACE is set, whatever its value.
NookModel::NookModel(SessionViewModel& vm, Scheduler& scheduler, QObject* parent)
    : QObject(parent)
    , m_vm(vm)
    , m_scheduler(scheduler)
    , m_quit([] { QCoreApplication::exit(0); })
    , m_tracing(qEnvironmentVariableIsSet("QUILLET_NOOK_TRACE")) {
    using VM = SessionViewModel;
    // Every change that can move the main area recomputes it, and each recomputation also
    // refreshes the card.
    const auto area = [this] { updateArea(); };
    for (auto signal :
         {&VM::nookStateChanged, &VM::showingPickerChanged, &VM::rehearsalSummaryChanged,
          &VM::activeAnswerChanged, &VM::transcribingChanged})
        connect(&vm, signal, this, area);
    for (auto signal :
         {&VM::showingPickerChanged, &VM::showingTranscriptChanged, &VM::alwaysOnTopChanged})
        connect(&vm, signal, this, &NookModel::flagsChanged);
    // The match guess is read once as the picker opens and held while it stays open, so later
    // guesses don't reorder the list under the user; closing clears it.
    connect(&vm, &VM::showingPickerChanged, this, [this] {
        m_pickerGuess = m_vm.showingPicker() ? m_vm.matchGuessID() : QString();
        if (m_vm.showingPicker()) // each opening starts with every answer
            setPickerFilter(QString());
        emit pickerChanged();
    });
    connect(&vm, &VM::matchGuessChanged, this, &NookModel::flashChanged);
    for (auto signal :
         {&VM::statusChanged, &VM::transcriptionBacklogChanged, &VM::captureFlashChanged})
        connect(&vm, signal, this, &NookModel::statusChanged);
    connect(&vm, &VM::statusChanged, this, [this] {
        if (listening()) // the waveform starts from silence each time listening shows it
            m_history = QList<float>(5, 0.0f);
        emit waveformChanged();
    });
    for (auto signal : {&VM::captureFlashChanged, &VM::noMatchHintChanged, &VM::activeAnswerChanged,
                        &VM::nookCollapsedChanged, &VM::uncoveredCountChanged})
        connect(&vm, signal, this, &NookModel::flashChanged);
    // Covered beats get their own handler because on the card they drive row transitions rather
    // than a plain refresh.
    connect(&vm, &VM::coveredChanged, this, &NookModel::onCoveredChanged);
    for (auto signal : {&VM::rehearsingChanged, &VM::uncoveredCountChanged,
                        &VM::showAnswerTimerChanged, &VM::answerStartedChanged})
        connect(&vm, signal, this, &NookModel::refreshCard);
    for (auto signal : {&VM::bankChanged, &VM::bankOriginChanged, &VM::interviewsChanged,
                        &VM::activeInterviewIDChanged, &VM::activeAnswerChanged})
        connect(&vm, signal, this, &NookModel::pickerChanged);
    connect(&vm, &VM::rehearsalSummaryChanged, this, &NookModel::summaryChanged);
    for (auto signal :
         {&VM::headphoneWarningChanged, &VM::systemAudioNoticeChanged, &VM::deviceNoticeChanged,
          &VM::recordingNoticeChanged, &VM::speedNoticeChanged, &VM::rehearsingChanged})
        connect(&vm, signal, this, &NookModel::noticesChanged);
    connect(&vm, &VM::linesChanged, this, [this] { m_transcript.sync(m_vm.lines()); });
    connect(&vm, &VM::micLevelChanged, this, &NookModel::onMicLevel);
    // Beat rows being ticked or leaving only show up in the trace.
    connect(&m_beats, &BeatListModel::rowTicked, this,
            [this](const QString& text) { trace("beat ticked: " + text); });
    connect(&m_beats, &BeatListModel::rowLeft, this,
            [this](const QString& text) { trace("beat left: " + text); });

    // The connections only catch later changes, so the transcript and the area are set up once
    // here.
    m_transcript.sync(vm.lines());
    updateArea();
}

NookModel::~NookModel() {
    // Pending tasks capture this; every handle still held is cancelled before the model goes.
    for (const TimerHandle& task : {m_clockTask, m_quitTask})
        if (task)
            task->cancel();
    for (const TimerHandle& task : std::as_const(m_exitTasks))
        task->cancel();
}

void NookModel::setListenHandler(std::function<void()> toggleListening) {
    m_listen = std::move(toggleListening);
    emit statusChanged();
}

void NookModel::setCapturingAppName(const QString& name) {
    if (name == m_capturingApp)
        return;
    m_capturingApp = name;
    emit statusChanged();
}

void NookModel::setQuitHandler(std::function<void()> quit) {
    m_quit = std::move(quit);
}

void NookModel::setSettingsHandler(std::function<void()> openSettings) {
    m_openSettings = std::move(openSettings);
    emit flagsChanged();
}

void NookModel::openSettings() {
    if (m_openSettings)
        m_openSettings();
}

void NookModel::setAccessibility(bool reduceTransparency, bool increaseContrast) {
    m_reduceTransparency = reduceTransparency;
    m_increaseContrast = increaseContrast;
    emit accessibilityChanged();
}

// ---- main area -------------------------------------------------------------------------

void NookModel::updateArea() {
    // Precedence: a rehearsal summary wins over the picker, the picker over the card, and the pill
    // shows when none applies; a card needs both the presenting state and an active answer.
    QString area = QStringLiteral("pill");
    if (m_vm.rehearsalSummary())
        area = QStringLiteral("summary");
    else if (m_vm.showingPicker())
        area = QStringLiteral("picker");
    else if (m_vm.nookState() == NookState::presenting && m_vm.activeAnswer())
        area = QStringLiteral("card");

    const QString cardID = area == QLatin1String("card") ? m_vm.activeAnswer()->id : QString();
    // The card starts anew when the area turns to card or another answer takes it; the same answer
    // staying leaves its rows and linger timers untouched.
    const bool cardAnew = area == QLatin1String("card") &&
                          (m_mainArea != QLatin1String("card") || cardID != m_cardID);
    m_cardID = cardID;
    if (cardAnew)
        showCardAnew();
    // The area is traced only when it changes, but areaChanged goes out on every call.
    if (area != m_mainArea) {
        m_mainArea = area;
        trace("shows " + area + (cardAnew ? ": " + m_vm.activeAnswer()->question : QString()));
    }
    emit areaChanged();
    refreshCard();
}

bool NookModel::working() const {
    return m_vm.nookState() == NookState::working;
}
bool NookModel::transcribing() const {
    return m_vm.transcribing();
}
bool NookModel::showingPicker() const {
    return m_vm.showingPicker();
}
bool NookModel::showingTranscript() const {
    return m_vm.showingTranscript();
}
bool NookModel::alwaysOnTop() const {
    return m_vm.alwaysOnTop();
}

// ---- pill ------------------------------------------------------------------------------

QString NookModel::statusText() const {
    return nook::statusText(m_vm.status(), m_capturingApp, m_vm.transcriptionBacklog());
}
QString NookModel::statusColor() const {
    return statusTextColor(m_vm.transcriptionBacklog());
}
QString NookModel::statusDotColor() const {
    return nook::statusDotColor(m_vm.status());
}
// A failure shows a title drawn from its message and the message itself as detail; otherwise the
// title is the status text and there is no detail.
QString NookModel::statusTitle() const {
    return failed() ? failureTitle(m_vm.status().message) : statusText();
}
QString NookModel::statusDetail() const {
    return failed() ? m_vm.status().message : QString();
}
QString NookModel::cardStatusText() const {
    return cardStatus(m_vm.status(), m_capturingApp, m_vm.transcriptionBacklog(),
                      m_vm.captureFlash())
        .text;
}
QString NookModel::cardStatusColor() const {
    return cardStatus(m_vm.status(), m_capturingApp, m_vm.transcriptionBacklog(),
                      m_vm.captureFlash())
        .color;
}
bool NookModel::listening() const {
    return m_vm.status().kind == Status::Kind::listening;
}
bool NookModel::failed() const {
    return m_vm.status().kind == Status::Kind::failed;
}

QString NookModel::listenTooltip() const {
    return listening() ? QStringLiteral("Stop listening (Ctrl+Shift+L)")
                       : QStringLiteral("Start listening (Ctrl+Shift+L)");
}

QVariantList NookModel::waveform() const {
    QVariantList heights;
    for (float level : m_history)
        heights.append(waveformBarHeight(level));
    return heights;
}

// The oldest level leaves as the newest arrives, so the number of bars stays fixed.
void NookModel::onMicLevel() {
    m_history.removeFirst();
    m_history.append(m_vm.micLevel());
    emit waveformChanged();
}

// The collapsed flag only counts while an answer is active; the guess's question is empty when
// there is no guess.
static Flash currentFlash(const SessionViewModel& vm) {
    return flash(vm.captureFlash(), vm.noMatchHint(),
                 vm.activeAnswer().has_value() && vm.nookCollapsed(), vm.uncoveredCount(),
                 vm.matchGuess() ? vm.matchGuess()->question : QString());
}
QString NookModel::flashText() const {
    return currentFlash(m_vm).text;
}
QString NookModel::flashColor() const {
    return currentFlash(m_vm).color;
}

// ---- card ------------------------------------------------------------------------------

void NookModel::showCardAnew() {
    // Linger timers belong to the previous card and are dropped; beats already covered when the
    // card shows start hidden rather than lingering.
    for (const TimerHandle& task : std::as_const(m_exitTasks))
        task->cancel();
    m_exitTasks.clear();
    m_lingering.clear();
    m_shownCovered = m_vm.covered();
    m_beats.reset(m_vm.activeAnswer()->beats, m_shownCovered, m_lingering);
}

void NookModel::onCoveredChanged() {
    // Outside the card nothing animates. The shown set goes stale here, but showCardAnew takes it
    // afresh when a card next appears.
    if (m_mainArea != QLatin1String("card")) {
        refreshCard();
        return;
    }
    const QSet<int> now = m_vm.covered();
    // Each newly covered beat stays as a done row for kExitLingerSeconds before leaving, any older
    // timer for it replaced. Example: shown {0}, now {0, 2}: row 2 turns done at once and leaves
    // when its timer calls endLinger(2).
    for (int i : now) {
        if (m_shownCovered.contains(i))
            continue;
        m_lingering.insert(i);
        if (TimerHandle old = m_exitTasks.value(i))
            old->cancel();
        m_exitTasks.insert(
            i, m_scheduler.schedule(kExitLingerSeconds, this, [this, i] { endLinger(i); }));
    }
    // A beat no longer covered stops lingering at once, so update() shows it again as unsaid.
    for (int i : std::as_const(m_shownCovered)) {
        if (now.contains(i))
            continue;
        if (TimerHandle old = m_exitTasks.take(i))
            old->cancel();
        m_lingering.remove(i);
    }
    m_shownCovered = now;
    m_beats.update(now, m_lingering);
    refreshCard();
}

void NookModel::endLinger(int index) {
    m_exitTasks.remove(index);
    m_lingering.remove(index);
    // The rows follow only if the card still shows; elsewhere the linger state is just dropped.
    if (m_mainArea == QLatin1String("card"))
        m_beats.update(m_shownCovered, m_lingering);
    refreshCard();
}

void NookModel::refreshCard() {
    // The clock's tick is rebuilt on every refresh, so at most one tick task is pending, and only
    // while a card shows a clock.
    emit cardChanged();
    if (m_clockTask)
        m_clockTask->cancel();
    m_clockTask.reset();
    if (m_mainArea == QLatin1String("card") && showClock())
        scheduleClockTick();
    emit clockChanged();
    // The footer is traced only when it differs from the last one traced.
    if (m_mainArea == QLatin1String("card") && m_tracing) {
        const QString footer = hasVisibleBeats() ? unsaidText() : QStringLiteral("closing message");
        if (footer != m_tracedFooter)
            trace("footer: " + footer);
        m_tracedFooter = footer;
    }
}

QString NookModel::cardQuestion() const {
    return m_vm.activeAnswer() ? m_vm.activeAnswer()->question : QString();
}
bool NookModel::rehearsing() const {
    return m_vm.rehearsing();
}
QString NookModel::unsaidText() const {
    return nook::unsaidText(m_vm.uncoveredCount());
}
bool NookModel::anyUnsaid() const {
    return m_vm.uncoveredCount() > 0;
}
QString NookModel::coveredText() const {
    return nook::coveredText(int(m_vm.covered().size()));
}

bool NookModel::showClock() const {
    // The clock needs a valid start time and either the answer-timer setting or a rehearsal.
    return (m_vm.showAnswerTimer() || m_vm.rehearsing()) && m_vm.answerStarted().isValid();
}

static qint64 elapsedSeconds(const QDateTime& started, const QDateTime& now) {
    // An invalid start reads as zero, a start in the future clamps to zero, and whole seconds
    // truncate: 1999 ms reads as 1.
    return started.isValid() ? std::max<qint64>(0, started.msecsTo(now) / 1000) : 0;
}

QString NookModel::clockText() const {
    return minutesSeconds(elapsedSeconds(m_vm.answerStarted(), m_scheduler.now()));
}
QString NookModel::clockColor() const {
    return nook::clockColor(elapsedSeconds(m_vm.answerStarted(), m_scheduler.now()));
}

void NookModel::scheduleClockTick() {
    // Ticks fall on whole seconds counted from the start of the answer.
    const qint64 ms = std::max<qint64>(0, m_vm.answerStarted().msecsTo(m_scheduler.now()));
    // Example: 2300 ms after the start waits 0.7 s to land on 3000; exactly 2000 waits a full
    // second.
    const double wait = double(1000 - ms % 1000) / 1000.0;
    // Each tick schedules the next, a chain that runs until refreshCard cancels it.
    m_clockTask = m_scheduler.schedule(wait, this, [this] {
        emit clockChanged();
        scheduleClockTick();
    });
}

// ---- picker ----------------------------------------------------------------------------

QString NookModel::pickerTitle() const {
    // An empty active ID never matches, so the default title shows even against a profile whose
    // slug is empty.
    for (const InterviewProfile& profile : m_vm.interviews())
        if (!m_vm.activeInterviewID().isEmpty() && profile.slug == m_vm.activeInterviewID())
            return profile.title;
    return QStringLiteral("Pick an answer");
}

// The answer count and the bank origin's label, joined by a middle dot.
QString NookModel::bankLine() const {
    return counted(m_vm.bank().answers.size(), QStringLiteral("answer")) + QStringLiteral(" · ") +
           m_vm.bankOrigin().label();
}

QVariantList NookModel::pickerAnswers() const {
    const QString activeID = m_vm.activeAnswer() ? m_vm.activeAnswer()->id : QString();
    QVariantList rows;
    const QList<Answer>& answers = m_vm.bank().answers;
    // row is the answer's position in the whole bank, not in the filtered list, so pick() and
    // rehearse() can index the bank with it. The held guess is moved to the front; the rest keep
    // bank order.
    for (qsizetype row = 0; row < answers.size(); ++row) {
        const Answer& answer = answers[row];
        if (!pickerMatches(answer, m_pickerFilter))
            continue;
        const bool guess = !m_pickerGuess.isEmpty() && answer.id == m_pickerGuess;
        const QVariantMap entry{
            {"row", int(row)},
            {"question", answer.question},
            {"points", counted(answer.beats.size(), QStringLiteral("point"))},
            {"active", m_vm.activeAnswer().has_value() && answer.id == activeID},
            {"guess", guess}};
        if (guess)
            rows.prepend(entry);
        else
            rows.append(entry);
    }
    return rows;
}

void NookModel::setPickerFilter(const QString& filter) {
    if (filter == m_pickerFilter)
        return;
    m_pickerFilter = filter;
    emit pickerChanged();
}

int NookModel::bankSize() const {
    return int(m_vm.bank().answers.size());
}

QVariantList NookModel::interviewItems() const {
    // The default bank is the empty slug, checked when no interview is active; each interview's
    // label carries its answer count in brackets.
    QVariantList items{QVariantMap{{"slug", QString()},
                                   {"label", QStringLiteral("Default bank")},
                                   {"checked", m_vm.activeInterviewID().isEmpty()}}};
    for (const InterviewProfile& profile : m_vm.interviews())
        items.append(QVariantMap{
            {"slug", profile.slug},
            {"label", QStringLiteral("%1 (%2)").arg(profile.title).arg(profile.answerCount)},
            {"checked", profile.slug == m_vm.activeInterviewID()}});
    return items;
}

// ---- summary ---------------------------------------------------------------------------

QString NookModel::summaryHeader() const {
    const auto& summary = m_vm.rehearsalSummary();
    if (!summary)
        return {};
    // A rehearsal that never heard the user gets its own header, built from the duration alone.
    if (!summary->heardUser)
        return rehearsalHeardNothingHeader(summary->duration);
    int covered = 0; // only indices that name a beat of the answer count
    for (int i : summary->covered)
        covered += (i >= 0 && i < summary->answer.beats.size()) ? 1 : 0;
    return rehearsalHeader(covered, int(summary->answer.beats.size()), summary->duration);
}

QString NookModel::summaryQuestion() const {
    return m_vm.rehearsalSummary() ? m_vm.rehearsalSummary()->answer.question : QString();
}

// Nothing is dropped from a rehearsal that never heard the user: it is not scored.
QStringList NookModel::droppedBeats() const {
    QStringList dropped;
    // Each beat index missing from the covered set is dropped, in answer order.
    if (const auto& summary = m_vm.rehearsalSummary(); summary && summary->heardUser)
        for (int i = 0; i < summary->answer.beats.size(); ++i)
            if (!summary->covered.contains(i))
                dropped.append(summary->answer.beats[i].text);
    return dropped;
}

bool NookModel::summaryHeardNothing() const {
    const auto& summary = m_vm.rehearsalSummary();
    return summary && !summary->heardUser;
}

// ---- notices ---------------------------------------------------------------------------

bool NookModel::headphoneWarning() const {
    return m_vm.headphoneWarning();
}
QString NookModel::headphoneWarningText() const {
    return m_vm.headphoneWarningText();
}
QString NookModel::systemAudioNotice() const {
    // A rehearsal is answered into the microphone alone: whatever the call's audio is up to,
    // the banner says what matters now.
    if (m_vm.rehearsing() && !m_vm.systemAudioNotice().isEmpty())
        return QStringLiteral("Rehearsing — only your microphone is heard; no call app is needed.");
    return m_vm.systemAudioNotice();
}
QString NookModel::deviceNotice() const {
    return m_vm.deviceNotice();
}
QString NookModel::recordingNotice() const {
    return m_vm.recordingNotice();
}
QString NookModel::speedNotice() const {
    return m_vm.speedNotice();
}

// The fixed palette colours, keyed by name for the QML side.
QVariantMap NookModel::palette() const {
    return {{"primary", Palette::primary},   {"secondary", Palette::secondary},
            {"tertiary", Palette::tertiary}, {"quaternary", Palette::quaternary},
            {"orange", Palette::orange},     {"yellow", Palette::yellow},
            {"green", Palette::green},       {"red", Palette::red},
            {"blue", Palette::blue},         {"panel", Palette::panel}};
}

// ---- actions ---------------------------------------------------------------------------

void NookModel::toggleListening() {
    // Without a listen handler the button does nothing.
    if (m_listen)
        m_listen();
}

void NookModel::togglePicker() {
    m_vm.setShowingPicker(!m_vm.showingPicker());
}
void NookModel::toggleTranscript() {
    m_vm.setShowingTranscript(!m_vm.showingTranscript());
}

void NookModel::pressQuit() {
    // While listening, the first press only arms quitting for kQuitArmSeconds, and a second press
    // within that time quits; each arming replaces an earlier disarm timer. When not listening,
    // one press quits.
    if (listening() && !m_quitArmed) {
        m_quitArmed = true;
        emit quitArmedChanged();
        if (m_quitTask)
            m_quitTask->cancel();
        m_quitTask = m_scheduler.schedule(kQuitArmSeconds, this, [this] {
            m_quitArmed = false;
            emit quitArmedChanged();
        });
        return;
    }
    m_quit();
}

void NookModel::tapPill() {
    // Collapsing only applies while an answer is shown.
    if (m_vm.activeAnswer())
        m_vm.setNookCollapsed(!m_vm.nookCollapsed());
}

void NookModel::endRehearsal() {
    m_vm.endRehearsal();
}
void NookModel::dismissHeadphoneWarning() {
    m_vm.setHeadphoneWarning(false);
}
// Text notices are dismissed by setting them empty.
void NookModel::dismissSystemAudioNotice() {
    m_vm.setSystemAudioNotice({});
}
void NookModel::dismissDeviceNotice() {
    m_vm.setDeviceNotice({});
}
void NookModel::dismissRecordingNotice() {
    m_vm.setRecordingNotice({});
}
void NookModel::dismissSpeedNotice() {
    m_vm.setSpeedNotice({});
}
void NookModel::setHotkeyNotice(const QString& text) {
    // An unchanged text is ignored so noticesChanged only fires on a real change.
    if (text == m_hotkeyNotice)
        return;
    m_hotkeyNotice = text;
    emit noticesChanged();
}
void NookModel::toggleBeat(int index) {
    m_vm.toggleBeat(index);
}
void NookModel::collapseCard() {
    m_vm.setNookCollapsed(true);
}

void NookModel::pick(int row) {
    // Rows are bank positions as pickerAnswers gives them; anything out of range is ignored.
    if (row < 0 || row >= m_vm.bank().answers.size())
        return;
    m_vm.surface(m_vm.bank().answers[row], QStringLiteral("manual"));
    m_vm.setShowingPicker(false);
}

void NookModel::rehearse(int row) {
    if (row < 0 || row >= m_vm.bank().answers.size())
        return;
    // The answer is copied before the picker closes and the rehearsal starts.
    const Answer answer = m_vm.bank().answers[row];
    m_vm.setShowingPicker(false);
    m_vm.startRehearsal(answer, true);
}

void NookModel::closePicker() {
    m_vm.setShowingPicker(false);
}
void NookModel::chooseInterview(const QString& slug) {
    m_vm.setActiveInterviewID(slug);
}
void NookModel::interviewMenuShown() {
    m_vm.refreshInterviews();
}

void NookModel::rehearseAgain() {
    // Rehearses a copy of the summary's answer again; without a summary nothing happens.
    if (const auto& summary = m_vm.rehearsalSummary())
        m_vm.startRehearsal(Answer(summary->answer), true);
}
void NookModel::rehearseNext() {
    m_vm.rehearseAnother(true);
}
void NookModel::finishRehearsal() {
    m_vm.dismissCard();
}

void NookModel::reportContentSize(double width, double height) {
    const QSizeF size(width, height);
    // Emits only when the size changed, so repeated reports of one size stay quiet.
    if (size == m_contentSize)
        return;
    m_contentSize = size;
    emit contentSizeChanged(size);
}

void NookModel::reportToolTip(double x, double y, double width, double height) {
    // toAlignedRect rounds outward to the smallest whole-pixel rectangle that contains the
    // reported one.
    emit toolTipRectChanged(QRectF(x, y, width, height).toAlignedRect());
}

void NookModel::gripPressed() {
    emit dragRequested();
}

void NookModel::trace(const QString& text) const {
    if (!m_tracing)
        return;
    // Flushed at once so each trace line appears as it happens, even when output is piped.
    std::printf("[Nook] %s\n", qPrintable(text));
    std::fflush(stdout);
}

} // namespace quillet::nook
