#pragma once

#include "bank/AnswerBank.h"
#include "bank/Speaker.h"
#include "bank/TranscriptLine.h"
#include "core/Scheduler.h"
#include "records/SessionRecord.h"
#include "session/engine/QuestionMatcher.h"
#include "session/engine/RehearsalSummary.h"
#include "session/engine/RollingWindow.h"
#include "session/engine/SessionFacts.h"

#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QTimer>

#include <optional>

namespace quillet {

class SessionLog;

// The live session: transcript lines in; cards surfaced from the interviewer's questions, beats
// ticked from the user's words, the headphone check, the hint and collapse timers, rehearsals,
// and a record of each in the session log. Main thread only.
class SessionEngine : public QObject, public SessionFacts {
    Q_OBJECT
public:
    // `log` and `scheduler` must outlive the engine.
    SessionEngine(SessionLog& log, Scheduler& scheduler, QObject* parent = nullptr);
    ~SessionEngine() override;

    const AnswerBank& bank() const { return m_bank; }
    const QList<TranscriptLine>& lines() const { return m_lines; }
    const std::optional<Answer>& activeAnswer() const { return m_activeAnswer; }
    const QSet<int>& covered() const { return m_covered; }
    bool headphoneWarning() const { return m_headphoneWarning; }
    // Set when the session log stops taking records: the session is no longer being recorded.
    const QString& recordingNotice() const { return m_recordingNotice; } // empty: none
    bool nookCollapsed() const { return m_nookCollapsed; }
    bool noMatchHint() const { return m_noMatchHint; }
    const QDateTime& answerStarted() const { return m_answerStarted; } // invalid: none
    bool rehearsing() const { return m_rehearsing; }
    const std::optional<RehearsalSummary>& rehearsalSummary() const { return m_rehearsalSummary; }
    double autoCollapseSeconds() const { return m_autoCollapseSeconds; }
    int uncoveredCount() const { return m_uncoveredCount; }
    const QString& lastThemLine() const { return m_lastThemLine; }
    const RollingWindow& themWindow() const { return m_themWindow; }
    const RollingWindow& meWindow() const { return m_meWindow; }
    // Whether questions asked in other word forms than a cue bring up its card, and whether a
    // question matching nothing names a guess.
    bool closeMatching() const { return m_closeMatching; }
    // Whether a cue brings up its card only when the interviewer asks (off: wherever it is
    // said, statements too).
    bool cardsOnlyWhenAsked() const { return m_cardsOnlyWhenAsked; }
    // The answer the interviewer's last unmatched words seem to ask for, offered and never
    // surfaced; gone with the no-match hint.
    const std::optional<Answer>& matchGuess() const { return m_matchGuess; }
    Scheduler& scheduler() const { return m_scheduler; }
    SessionLog& log() const { return m_log; }

    // SessionFacts
    qsizetype linesHeard() const override { return m_lines.size(); }
    bool rehearsalUnderWay() const override { return m_rehearsing || m_rehearsalSummary; }
    const QList<Answer>& answers() const override { return m_bank.answers; }

    void setHeadphoneWarning(bool on);
    void setRecordingNotice(const QString& notice);
    void setNookCollapsed(bool on);
    void setAutoCollapseSeconds(double seconds);
    void setCloseMatching(bool on);
    void setCardsOnlyWhenAsked(bool on);

    // A bank in place of the current one. With `preserveActive` the card on screen stays when
    // the new bank still has its answer (its beats as the new bank has them); otherwise it goes.
    void replaceBank(AnswerBank bank, bool preserveActive);

    // The one entry for transcript lines, heard or scripted. `span` is when the speech was
    // heard; without it the line is taken as just said, at a speaking pace.
    void ingest(Speaker who, const QString& text, std::optional<SpeechSpan> span = std::nullopt);
    // The interviewer's words while still being spoken, since `start` when known: a card of
    // the bank they ask for (with the previous unmatched line) comes up now. True when one did.
    bool lookAt(const QString& partial, std::optional<QDateTime> start = std::nullopt);
    void surface(const Answer& answer, const QString& via);
    void toggleBeat(int index);
    void dismissCard();
    // Rehearsal of `answer`, or of a random answer; false when the bank has none.
    bool startRehearsal(std::optional<Answer> answer);
    // Rehearsal of another answer than the last one rehearsed, when the bank has another.
    bool rehearseAnother();
    void endRehearsal();

signals:
    void bankChanged();
    void linesChanged();
    void activeAnswerChanged();
    void coveredChanged();
    void headphoneWarningChanged();
    void recordingNoticeChanged();
    void nookCollapsedChanged();
    void noMatchHintChanged();
    void answerStartedChanged();
    void rehearsingChanged();
    void rehearsalSummaryChanged();
    void autoCollapseSecondsChanged();
    void uncoveredCountChanged();
    void closeMatchingChanged();
    void cardsOnlyWhenAskedChanged();
    void matchGuessChanged();

    // Events, for views and printers that show what happened rather than what is.
    void lineIngested(const quillet::TranscriptLine& line);
    void cardSurfaced(const quillet::Answer& answer, const QString& via);
    void beatsCoveredBySpeech(const QList<int>& newlyCovered);
    // A line went all the way through: matched or ticked, and its record written.
    void lineSettled(const quillet::TranscriptLine& line);

private:
    using ChangeSignal = void (SessionEngine::*)();
    // Stores a value and announces it, when it changed. The values derived from it are brought
    // up to date first, so that whoever hears the change reads them current.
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
    // What `window` plus a line that began at `start` ask for. The window's unmatched line
    // counts only when it ended moments before; one that brought a guess counts only towards
    // that answer's card. `window` keeps what counted.
    QuestionMatcher::Result judgeWithWindow(RollingWindow& window, const QString& text,
                                            const QDateTime& start) const;
    // A pick by hand soon after an unmatched interviewer question: that line, in the log, as a
    // wording the answer's cues missed.
    void noteMissedWording(const Answer& answer, const QString& via);
    void setMatchGuess(std::optional<Answer> guess);
    void updateDerived();
    void watchLog();
    void logFailed(const QString& reason);
    SessionRecord newRecord(const QString& kind) const;
    void ingestThemLine(const QString& text, const SpeechSpan& span, SessionRecord& record);
    void ingestMeLine(const QString& text, SessionRecord& record);
    void checkHeadphoneOverlap();
    void setCovered(QSet<int> covered);
    void setNoMatchHint(bool on);
    void scheduleAutoCollapse();
    void clearActiveCard();

    SessionLog& m_log;
    Scheduler& m_scheduler;
    AnswerBank m_bank;
    QList<TranscriptLine> m_lines;
    std::optional<Answer> m_activeAnswer;
    QSet<int> m_covered;
    bool m_headphoneWarning = false;
    QString m_recordingNotice;
    bool m_nookCollapsed = false;
    bool m_noMatchHint = false;
    TimerHandle m_noMatchTask;
    QString m_lastThemLine;
    QDateTime m_answerStarted;
    bool m_rehearsing = false;
    std::optional<RehearsalSummary> m_rehearsalSummary;
    QDateTime m_rehearsalStart;
    bool m_rehearsalHeardUser = false;
    double m_autoCollapseSeconds = 4.0;
    TimerHandle m_collapseTask;
    // While the log cannot write, it is tried again every few seconds. A plain timer, not the
    // scheduler's: a retry is no task of the session's, and must not keep a run of the command
    // line (which ends when the scheduler has nothing left) alive.
    QTimer m_logRetry;
    RollingWindow m_meWindow;
    RollingWindow m_themWindow;
    int m_uncoveredCount = 0;
    bool m_closeMatching = true;
    bool m_cardsOnlyWhenAsked = true;
    QuestionMatcher m_matcher;
    std::optional<Answer> m_matchGuess;
    QDateTime m_themWindowEnd; // when the window's last line ended
    // The answer the window's last line guessed at (-1: none). The next line may complete that
    // question into its card, but never borrows the guess for a question of its own.
    qsizetype m_themWindowGuess = -1;
    struct UnmatchedLine {
        QString text;
        QDateTime at;
    };
    std::optional<UnmatchedLine> m_unmatchedLine;    // the latest that asked, until a card comes up
    QList<ChangeSignal>* m_pendingChanges = nullptr; // while assignments are made together
};

} // namespace quillet
