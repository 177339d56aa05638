/*
 * Turns each transcript line into state changes and a log record. Interviewer lines pass through a
 * rolling window to the question matcher, which may surface a card or set a guess and a timed
 * no-match hint. The user's lines tick beats of the card on screen, and a card with every beat
 * ticked collapses, or ends its rehearsal, after a delay. Fields change through `assign`, and
 * `together` batches several so that each listener hears a signal only once every field and the
 * uncovered count are current. Timed work runs on the scheduler, and each pending task is
 * cancelled before it is rescheduled and in the destructor, while log failures arrive on the log's
 * own queue and are passed to this object.
 */
#include "session/engine/SessionEngine.h"

#include "records/SessionLog.h"
#include "records/WriteAdvice.h"
#include "session/engine/BeatCoverage.h"
#include "session/engine/HeadphoneOverlap.h"
#include "session/engine/TextMatching.h"

#include <QRandomGenerator>
#include <QUuid>

#include <algorithm>
#include <utility>

namespace quillet {

namespace {
// How long the no-match hint and any guess stay up after an unmatched interviewer line before the
// scheduled task clears them.
constexpr double kNoMatchHintSeconds = 8.0;
// A pick by hand this soon after an interviewer line that brought up nothing answers that line.
constexpr double kMissedWordingSeconds = 30.0;
// The interviewer's previous unmatched line is heard with the next only when it ended at most
// this long before the next began: a question split by a breath or a pause for the right word
// (up to about two seconds in the card-accuracy corpus) still matches, an old line does not.
constexpr double kThemWindowSeconds = 4.0;
// A line's length when the gate's timing is unknown (typed and scripted lines): an unhurried
// speaking pace.
constexpr double kSecondsPerWord = 0.35;

// When a line arriving now without the gate's timing was begun.
SpeechSpan spanOfWords(const QString& text, const QDateTime& now) {
    // Word count times 0.35 s: a six-word line is taken as 2.1 s long, so it began 2100 ms before
    // `now`.
    const double seconds =
        kSecondsPerWord * double(text.split(QLatin1Char(' '), Qt::SkipEmptyParts).size());
    return {now.addMSecs(-qint64(seconds * 1000.0)), seconds};
}
} // namespace

SessionEngine::SessionEngine(SessionLog& log, Scheduler& scheduler, QObject* parent)
    : QObject(parent)
    , m_log(log)
    , m_scheduler(scheduler) {
    // The handlers are installed at once, so a failure from the first record onward reaches the
    // notice.
    watchLog();
}

SessionEngine::~SessionEngine() {
    // Empty handlers keep the log from calling lambdas that capture this engine, and the pending
    // hint and collapse tasks are cancelled so that neither runs after the engine is gone.
    m_log.setFailureHandler({});
    m_log.setResumeHandler({});
    if (m_noMatchTask)
        m_noMatchTask->cancel();
    if (m_collapseTask)
        m_collapseTask->cancel();
}

void SessionEngine::watchLog() {
    // The timer runs only between `logFailed` and a resume, and each timeout retries only while
    // the log still reports itself disabled.
    m_logRetry.setInterval(5000);
    connect(&m_logRetry, &QTimer::timeout, this, [this] {
        if (m_log.isDisabled())
            m_log.retry();
    });
    // The log fails and resumes on its own queue; the notice is set on the main thread. The
    // handlers are removed in the destructor, and a queued call to a deleted engine is dropped.
    if (m_log.isDisabled())
        logFailed(m_log.disabledReason());
    m_log.setFailureHandler([this](const QString& reason) {
        QMetaObject::invokeMethod(
            this, [this, reason] { logFailed(reason); }, Qt::QueuedConnection);
    });
    m_log.setResumeHandler([this](const QString& gap) {
        QMetaObject::invokeMethod(
            this,
            [this, gap] {
                // A resume stops the retry timer and replaces the failure notice with one that
                // names the stretch that was lost; the notice is never cleared here.
                m_logRetry.stop();
                setRecordingNotice(QStringLiteral("Recording again — the log misses a stretch: ") +
                                   gap + '.');
            },
            Qt::QueuedConnection);
    });
}

// Each record tries the log again; so does the timer, so that a session gone quiet (or a
// card left on screen) still learns that space came back.
void SessionEngine::logFailed(const QString& reason) {
    setRecordingNotice(QStringLiteral("This session is not being recorded: ") + reason +
                       QStringLiteral(" — ") + whatToDoAboutWriting(reason, m_log.directory()) +
                       QStringLiteral("; recording resumes by itself."));
    // Starting a running QTimer restarts its interval, so repeated failures keep a single retry
    // timer.
    m_logRetry.start();
}

void SessionEngine::updateDerived() {
    // Counts the beats still open on the card, for example 5 beats with 2 covered gives 3; without
    // a card it is 0.
    const int uncovered = m_activeAnswer ? int(m_activeAnswer->beats.size() - m_covered.size()) : 0;
    // Emitted only on a real change; `assign` and `together` call this before their signals so
    // listeners read the count current.
    if (uncovered != m_uncoveredCount) {
        m_uncoveredCount = uncovered;
        emit uncoveredCountChanged();
    }
}

void SessionEngine::setHeadphoneWarning(bool on) {
    assign(m_headphoneWarning, on, &SessionEngine::headphoneWarningChanged);
}
void SessionEngine::setRecordingNotice(const QString& notice) {
    assign(m_recordingNotice, notice, &SessionEngine::recordingNoticeChanged);
}
void SessionEngine::setNookCollapsed(bool on) {
    assign(m_nookCollapsed, on, &SessionEngine::nookCollapsedChanged);
}
void SessionEngine::setAutoCollapseSeconds(double seconds) {
    assign(m_autoCollapseSeconds, seconds, &SessionEngine::autoCollapseSecondsChanged);
}
void SessionEngine::setCloseMatching(bool on) {
    // Guesses come only from close matching, so turning it off also drops a guess already on show.
    if (!on)
        setMatchGuess(std::nullopt);
    assign(m_closeMatching, on, &SessionEngine::closeMatchingChanged);
}
void SessionEngine::setCardsOnlyWhenAsked(bool on) {
    assign(m_cardsOnlyWhenAsked, on, &SessionEngine::cardsOnlyWhenAskedChanged);
}
void SessionEngine::setMatchGuess(std::optional<Answer> guess) {
    assign(m_matchGuess, std::move(guess), &SessionEngine::matchGuessChanged);
}
void SessionEngine::setCovered(QSet<int> covered) {
    assign(m_covered, std::move(covered), &SessionEngine::coveredChanged);
}
void SessionEngine::setNoMatchHint(bool on) {
    assign(m_noMatchHint, on, &SessionEngine::noMatchHintChanged);
}

// --- transcript lines ------------------------------------------------------------------------

SessionRecord SessionEngine::newRecord(const QString& kind) const {
    SessionRecord record;
    // Stamped with the scheduler's clock, the same clock the window, hint and rehearsal timings
    // use.
    record.ts = m_scheduler.now();
    record.kind = kind;
    return record;
}

void SessionEngine::ingest(Speaker who, const QString& text, std::optional<SpeechSpan> span) {
    // The line is stored and announced before matching, so `lineIngested` listeners see it before
    // any card it brings; `lineSettled` follows only after its record is written.
    const TranscriptLine line{QUuid::createUuid(), who, text, m_scheduler.now()};
    m_lines.append(line);
    emit linesChanged();
    emit lineIngested(line);

    // The overlap check runs over every line so far, this one included, before any matching.
    checkHeadphoneOverlap();

    SessionRecord record = newRecord(QStringLiteral("line"));
    record.ts = line.at;
    record.who = speakerRawValue(who);
    record.text = text;
    // The record keeps the span only when it was given; the estimate from `spanOfWords` is used
    // for window timing alone.
    record.speech = span; // only as heard: an estimate is no timing for the debrief
    if (who == Speaker::me) {
        // Latches on any user line during a rehearsal and stays set until `startRehearsal` resets
        // it.
        m_rehearsalHeardUser = m_rehearsalHeardUser || m_rehearsing;
        // Both branches fill in the record's card and coverage fields before the single write
        // below.
        ingestMeLine(text, record);
    } else
        ingestThemLine(text, span ? *span : spanOfWords(text, line.at), record);
    m_log.write(std::move(record));
    emit lineSettled(line);
}

void SessionEngine::checkHeadphoneOverlap() {
    // Only the first overlap while the warning is off writes a warning record; later overlaps
    // write nothing.
    if (!headphoneOverlap(m_lines) || m_headphoneWarning)
        return;
    setHeadphoneWarning(true);
    SessionRecord warning = newRecord(QStringLiteral("warning"));
    warning.text = QString::fromUtf8(kHeadphoneWarningText);
    m_log.write(std::move(warning));
}

QuestionMatcher::Result SessionEngine::judgeWithWindow(RollingWindow& window, const QString& text,
                                                       const QDateTime& start) const {
    // Both settings are read on every call, so a change applies from the next line.
    const QuestionMatcher::Options options{m_closeMatching, m_cardsOnlyWhenAsked};
    // The window is cleared when no end time is known or the last line ended more than 4 s before
    // this one began: an end at 10.0 s and a start at 13.5 s (3500 ms) keeps it, a start at 14.5 s
    // (4500 ms) clears it.
    if (!window.segments.isEmpty() &&
        (!m_themWindowEnd.isValid() ||
         m_themWindowEnd.msecsTo(start) > qint64(kThemWindowSeconds * 1000.0)))
        window.clear(); // too old to be the same question
    // With the default capacity of 2, the window holds at most the previous line and this one.
    window.append(text);
    QuestionMatcher::Result joined = m_matcher.judge(window.segments, options);
    // The joined result stands when there is one line, the previous line guessed nothing, or the
    // joined card is that guess. If the previous line guessed answer 3, a joined card 3 stands,
    // while a joined card 5 or no card sends this line to be judged alone.
    if (window.segments.size() < 2 || m_themWindowGuess < 0 || joined.card == m_themWindowGuess)
        return joined;
    // The earlier line named a guess: it may be finished into that card, and is otherwise no
    // part of this line, which asks on its own.
    window.clear();
    window.append(text);
    return m_matcher.judge(window.segments, options);
}

void SessionEngine::ingestThemLine(const QString& text, const SpeechSpan& span,
                                   SessionRecord& record) {
    // Kept for every interviewer line, whether or not it matches.
    m_lastThemLine = text;
    const QuestionMatcher::Result found = judgeWithWindow(m_themWindow, text, span.start);
    // The end time and guess are stored after judging, so only the next line's judgement sees
    // them.
    m_themWindowEnd = span.end();
    m_themWindowGuess = found.guess;
    // On a card the window is emptied so that the next question starts fresh, and the unmatched
    // line is dropped so that a later pick by hand is not logged as a missed wording.
    if (found.card >= 0) {
        m_themWindow.clear();
        m_unmatchedLine.reset();
        setMatchGuess(std::nullopt);
        setNoMatchHint(false);
        if (m_noMatchTask)
            m_noMatchTask->cancel();
        const Answer& answer = m_bank.answers.at(found.card);
        // The card already on screen is not surfaced again, so its coverage and start time stay.
        if (!m_activeAnswer || m_activeAnswer->id != answer.id)
            surface(answer, found.via);
    } else {
        // Only a question is a wording the cues missed; what the interviewer tells is not.
        if (found.asks)
            m_unmatchedLine =
                UnmatchedLine{m_themWindow.segments.join(QLatin1Char(' ')), m_scheduler.now()};
        // The guess and the hint change together, so listeners hear both at once.
        together([&] {
            setMatchGuess(found.guess >= 0 ? std::optional<Answer>(m_bank.answers.at(found.guess))
                                           : std::nullopt);
            setNoMatchHint(true);
        });
        if (m_noMatchTask)
            m_noMatchTask->cancel();
        m_noMatchTask = m_scheduler.schedule(kNoMatchHintSeconds, this, [this] {
            together([&] {
                setMatchGuess(std::nullopt);
                setNoMatchHint(false);
            });
        });
    }
    // The record names the card on screen, whether this line brought it or it was there before.
    if (m_activeAnswer)
        record.answer = m_activeAnswer->id;
}

void SessionEngine::ingestMeLine(const QString& text, SessionRecord& record) {
    if (!m_activeAnswer)
        return; // no card: the plain line record, and the window stays as it was
    // Joining the last two user lines lets a beat's phrase split across two lines still match.
    const QString joined = m_meWindow.append(text);
    // `hits` may repeat beats already covered; `newly` is only the unseen ones, sorted for the
    // record and signal. Speech only adds coverage, and only `toggleBeat` takes a beat away.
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
    // Called after every user line; once every beat is covered, more speech cancels and restarts
    // the collapse delay.
    scheduleAutoCollapse();
}

// Empty partial text never matches.
bool SessionEngine::lookAt(const QString& partial, std::optional<QDateTime> start) {
    if (partial.isEmpty())
        return false;
    // A copy: partial words leave the stored window untouched, and the finished line is judged
    // again through `ingest`.
    RollingWindow window = m_themWindow;
    const QuestionMatcher::Result found = judgeWithWindow(
        window, partial, start ? *start : spanOfWords(partial, m_scheduler.now()).start);
    if (found.card < 0)
        return false;
    const Answer& answer = m_bank.answers.at(found.card);
    // The card already on screen counts as nothing new, so the result is false and nothing
    // changes.
    if (m_activeAnswer && m_activeAnswer->id == answer.id)
        return false;
    surface(answer, found.via);
    return true;
}

// --- cards and beats -------------------------------------------------------------------------

void SessionEngine::surface(const Answer& answer, const QString& via) {
    // Runs first, while the unmatched line is still held, because it consumes that line.
    noteMissedWording(answer, via);
    together([&] {
        setMatchGuess(std::nullopt);
        // The card, its cleared coverage, the expanded nook and the start time are announced
        // together, after all are stored.
        assign(m_activeAnswer, std::optional<Answer>(answer), &SessionEngine::activeAnswerChanged);
        setCovered({});
        setNookCollapsed(false);
        assign(m_answerStarted, m_scheduler.now(), &SessionEngine::answerStartedChanged);
    });
    // Words said for the previous card must not tick beats of this one.
    m_meWindow.clear();
    // A collapse pending for the previous card is cancelled; the new card starts with no beats
    // covered.
    if (m_collapseTask)
        m_collapseTask->cancel();
    // `via` is what the caller passed, such as "cue" or "close" from the matcher or "manual" from
    // a rehearsal.
    m_log.card(answer.id, via);
    emit cardSurfaced(answer, via);
}

void SessionEngine::noteMissedWording(const Answer& answer, const QString& via) {
    // The line is consumed on every surfacing, even when nothing is written, so it is logged at
    // most once.
    const std::optional<UnmatchedLine> line = std::exchange(m_unmatchedLine, std::nullopt);
    // Only a pick by hand outside rehearsal within 30 s counts: a line at 0 s and a pick at 25 s
    // is logged, a pick at 31 s is not.
    if (!line || via != QLatin1String("manual") || m_rehearsing ||
        line->at.msecsTo(m_scheduler.now()) > qint64(kMissedWordingSeconds * 1000))
        return;
    SessionRecord record = newRecord(QStringLiteral("missed"));
    // The record is attributed to the interviewer, whose words the answer's cues missed.
    record.who = speakerRawValue(Speaker::them);
    record.text = line->text;
    record.answer = answer.id;
    m_log.write(std::move(record));
}

// Flips the beat: `remove` returning false means it was open, so it is inserted instead.
void SessionEngine::toggleBeat(int index) {
    QSet<int> covered = m_covered;
    if (!covered.remove(index))
        covered.insert(index);
    setCovered(std::move(covered));
    // A tick reopens a collapsed card and reschedules the collapse, which happens only once every
    // beat is covered.
    setNookCollapsed(false);
    scheduleAutoCollapse();
    // Without a card the set still changes, but no record is written.
    if (m_activeAnswer) {
        SessionRecord record = newRecord(QStringLiteral("toggle"));
        record.answer = m_activeAnswer->id;
        record.beat = index;
        // The record holds the beat's state after the flip.
        record.covered = m_covered.contains(index);
        m_log.write(std::move(record));
    }
}

void SessionEngine::scheduleAutoCollapse() {
    if (m_collapseTask)
        m_collapseTask->cancel();
    // No collapse is scheduled without a card, for a card with no beats, or while any beat is
    // open; 3 beats covered as {0,1,2} schedule it after `m_autoCollapseSeconds` (4 s by default).
    if (!m_activeAnswer || m_activeAnswer->beats.isEmpty() ||
        m_covered.size() != m_activeAnswer->beats.size())
        return;
    m_collapseTask = m_scheduler.schedule(m_autoCollapseSeconds, this, [this] {
        // In a rehearsal, full coverage ends the rehearsal and writes its summary instead of
        // collapsing the nook.
        if (m_rehearsing)
            endRehearsal();
        else
            setNookCollapsed(true);
    });
}

// Leaves the nook state, rehearsal state and pending tasks as they are.
void SessionEngine::clearActiveCard() {
    together([&] {
        assign(m_activeAnswer, std::optional<Answer>(), &SessionEngine::activeAnswerChanged);
        setCovered({});
        assign(m_answerStarted, QDateTime(), &SessionEngine::answerStartedChanged);
    });
}

void SessionEngine::dismissCard() {
    // Dismissing drops any summary and ends a rehearsal without writing a summary, unlike
    // `endRehearsal`.
    assign(m_rehearsalSummary, std::optional<RehearsalSummary>(),
           &SessionEngine::rehearsalSummaryChanged);
    assign(m_rehearsing, false, &SessionEngine::rehearsingChanged);
    clearActiveCard();
}

void SessionEngine::replaceBank(AnswerBank bank, bool preserveActive) {
    assign(m_bank, std::move(bank), &SessionEngine::bankChanged);
    // Card and guess indices from the matcher are positions in the bank's answers, so it is
    // rebuilt for the new bank.
    m_matcher = QuestionMatcher(m_bank.answers);
    // A stored guess index would point into the old bank, so the window's end time and guess are
    // reset.
    m_themWindowEnd = {};
    m_themWindowGuess = -1;
    m_unmatchedLine.reset();
    setMatchGuess(std::nullopt);
    // The card on screen is kept only when the new bank has an answer with the same id.
    const Answer* kept =
        preserveActive && m_activeAnswer ? m_bank.find(m_activeAnswer->id) : nullptr;
    if (kept) {
        const qsizetype beatCount = kept->beats.size();
        QSet<int> covered;
        // Only covered indices below the new beat count survive: {0,2,4} with 3 beats becomes
        // {0,2}.
        for (int index : std::as_const(m_covered))
            if (index < beatCount)
                covered.insert(index);
        together([&] {
            assign(m_activeAnswer, std::optional<Answer>(*kept),
                   &SessionEngine::activeAnswerChanged);
            setCovered(std::move(covered));
        });
    } else {
        clearActiveCard();
    }
    // Both windows start empty under the new bank, whether or not the card was kept.
    m_meWindow.clear();
    m_themWindow.clear();
}

// --- rehearsal -------------------------------------------------------------------------------

bool SessionEngine::startRehearsal(std::optional<Answer> answer) {
    // Without an answer one is drawn at random from the bank; with an empty bank nothing changes
    // and the result is false.
    if (!answer) {
        if (m_bank.answers.isEmpty())
            return false;
        answer = m_bank.answers.at(QRandomGenerator::global()->bounded(m_bank.answers.size()));
    }
    // The rehearsal flag is set before `surface`, so the manual pick is never logged as a missed
    // wording.
    assign(m_rehearsalSummary, std::optional<RehearsalSummary>(),
           &SessionEngine::rehearsalSummaryChanged);
    assign(m_rehearsing, true, &SessionEngine::rehearsingChanged);
    m_rehearsalStart = m_scheduler.now();
    m_rehearsalHeardUser = false;
    surface(*answer, QStringLiteral("manual"));
    return true;
}

bool SessionEngine::rehearseAnother() {
    // The last answer is the one in the summary when one is showing, otherwise the card on screen;
    // a bank holding only that answer falls back to rehearsing it again.
    std::optional<Answer> last =
        m_rehearsalSummary ? std::optional<Answer>(m_rehearsalSummary->answer) : m_activeAnswer;
    QList<Answer> candidates;
    for (const Answer& answer : std::as_const(m_bank.answers))
        if (!last || answer.id != last->id)
            candidates.append(answer);
    if (candidates.isEmpty())
        candidates = m_bank.answers;
    // An empty bank leaves no candidates, and `startRehearsal` returns false.
    if (candidates.isEmpty())
        return startRehearsal(std::nullopt); // empty bank: does nothing
    return startRehearsal(candidates.at(QRandomGenerator::global()->bounded(candidates.size())));
}

void SessionEngine::endRehearsal() {
    // A summary is written only for a rehearsal with a card: a start 95 500 ms before now gives
    // 95.5 s, and an invalid start gives 0.
    if (m_rehearsing && m_activeAnswer) {
        const double duration = m_rehearsalStart.isValid()
                                    ? double(m_rehearsalStart.msecsTo(m_scheduler.now())) / 1000.0
                                    : 0.0;
        assign(m_rehearsalSummary,
               std::optional<RehearsalSummary>(
                   RehearsalSummary{*m_activeAnswer, m_covered, duration, m_rehearsalHeardUser}),
               &SessionEngine::rehearsalSummaryChanged);
    }
    // The flag is cleared even when no summary was written; the card stays on screen.
    assign(m_rehearsing, false, &SessionEngine::rehearsingChanged);
}

} // namespace quillet
