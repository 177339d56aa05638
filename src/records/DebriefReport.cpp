/*
 * Builds a session's HTML debrief and writes it to the debriefs folder. writeReport reads a log's
 * records and takes a failure reason from the caller or, failing that, from the log's incomplete
 * marker. It passes summarize's session data, the chronic drops over all logs and the figures of
 * figuresOf to reportDocument. reportDocument has each helper append one page section to a single
 * QString, head first and footer last, and returns the page as UTF-8. The helpers only read their
 * inputs and escape every piece of logged or bank text before it goes into the markup.
 */
#include "records/Debrief.h"

#include "core/SafeFiles.h"
#include "records/DebriefFigures.h"
#include "records/SessionLog.h"
#include "records/UnpreppedQuestions.h"

#include <QDir>
#include <QFileInfo>

namespace quillet::Debrief {
namespace {

// Caps the chronic-drop rows. The list is shown in the order it is given, so with 12 entries only
// the first 8 appear.
constexpr qsizetype kMostChronicRows = 8;

// The head's lines, each followed by a line feed; the style sheet is fixed. Colours are
// variables: light by default, dark where the reader prefers it, light again on paper.
constexpr const char* kStyleLines[] = {
    "<style>",
    ":root{color-scheme:light dark;--bg:#fff;--fg:#1d1d1f;--panel:#f1f1f4;--dim:#6b6b70;"
    "--rule:#d4d4d8;--badge:#e4e4e8;--badge-fg:#3a3a3c;--hit:#1e7d32;--miss:#b45309;"
    "--none-bg:#fcefd4;--them:#3a6fc4;--me:#2b9348;--beat:#14532d;--missed:#c2410c;"
    "--unprepped:#a16207;--card:#6d28d9}",
    "@media (prefers-color-scheme:dark){:root{--bg:#111;--fg:#ddd;--panel:#1a1a1a;--dim:#888;"
    "--rule:#333;--badge:#333;--badge-fg:#bbb;--hit:#5ec269;--miss:#f5a623;--none-bg:#4a3b12;"
    "--them:#6ea8ff;--me:#5ec269;--beat:#b8f5c4;--missed:#ff8a3d;--unprepped:#ffd60a;"
    "--card:#c4a7ff}}",
    "@media print{:root{--bg:#fff;--fg:#000;--panel:#f1f1f4;--dim:#555;--rule:#bbb;"
    "--badge:#e4e4e8;--badge-fg:#000;--hit:#1e7d32;--miss:#b45309;--none-bg:#fcefd4;"
    "--them:#3a6fc4;--me:#2b9348;--beat:#14532d;--missed:#c2410c;--unprepped:#a16207;"
    "--card:#6d28d9}body{margin:0 auto}.q,svg{break-inside:avoid}}",
    "body{background:var(--bg);color:var(--fg);font:15px/1.5 -apple-system,sans-serif;"
    "max-width:760px;margin:40px auto;padding:0 20px}",
    "h1{font-size:20px} h2{font-size:13px;letter-spacing:1.5px;color:var(--dim);margin-top:32px}",
    ".q{margin:10px 0;padding:10px 14px;background:var(--panel);border-radius:8px}",
    ".miss{color:var(--miss);font-weight:600} .hit{color:var(--hit)} "
    ".dim{color:var(--dim);font-size:13px}",
    ".badge{font-size:11px;padding:2px 8px;border-radius:10px;background:var(--badge);"
    "color:var(--badge-fg);margin-left:8px}",
    ".badge.none{background:var(--none-bg);color:var(--miss)}",
};

const QString kDash = QString(QChar(0x2014));   // —
const QString kMiddot = QString(QChar(0x00B7)); // ·
const QString kCheck = QString(QChar(0x2713));  // ✓
const QString kCircle = QString(QChar(0x25CB)); // ○

// Suffix for an English count: "1 card" but "0 cards" and "2 cards".
QString plural(qsizetype count) {
    return count == 1 ? QString() : QStringLiteral("s");
}

// A linear search that returns the first answer with this id, or nullptr. The pointer points into
// `answers`, so it is valid only while that list is unchanged.
const Answer* findAnswer(const QString& id, const QList<Answer>& answers) {
    for (const Answer& answer : answers)
        if (answer.id == id)
            return &answer;
    return nullptr;
}

// Writes the title, the whole style block, the heading with duration and card count, and the
// partial-report warning. figuresStyleRules is appended inside the style element, so it must come
// before the closing tag.
void appendHead(QString& out, const QString& name, const SessionData& data,
                const QString& logFailure) {
    // A log file's name is escaped like any other text: `quillet debrief` accepts any path.
    out += QStringLiteral("<meta charset=\"utf-8\"><title>Debrief ") + kDash + QLatin1Char(' ') +
           escapeHTML(name) + QStringLiteral("</title>\n");
    for (const char* line : kStyleLines)
        out += QLatin1String(line) + QLatin1Char('\n');
    out += figuresStyleRules() + QStringLiteral("\n</style>\n");
    // A clock set back during the session cannot make the duration negative.
    const qint64 seconds = std::max<qint64>(0, qint64(data.duration()));
    // Whole seconds are split into minutes and remainder: 125 seconds show as "2m 5s".
    out += QStringLiteral("<h1>Session debrief <span class=\"dim\">") + kMiddot + QLatin1Char(' ') +
           QString::number(seconds / 60) + QStringLiteral("m ") + QString::number(seconds % 60) +
           QStringLiteral("s ") + kMiddot + QLatin1Char(' ') + QString::number(data.runs.size()) +
           QStringLiteral(" card") + plural(data.runs.size()) + QStringLiteral("</span></h1>");
    // The reason comes from an error message or the marker file, so it is escaped like any logged
    // text.
    if (!logFailure.isEmpty())
        out += QStringLiteral("<p class=incomplete style=\"color:#ff453a\">Incomplete: the session "
                              "log stopped taking records (") +
               escapeHTML(logFailure) +
               QStringLiteral("), so this report covers only the part of the session that was "
                              "recorded.</p>");
}

// One panel per interviewer line, in logged order. A matched line gets its bank question as a
// badge; an unmatched one gets a highlighted "no match" badge. An empty list prints a placeholder
// instead of omitting the section.
void appendQuestions(QString& out, const SessionData& data, const QList<Answer>& answers) {
    out += QStringLiteral("<h2>QUESTIONS HEARD</h2>");
    if (data.themLines.isEmpty()) {
        out += QStringLiteral("<p class=dim>No interviewer lines this session.</p>");
        return;
    }
    for (const ThemLine& line : data.themLines) {
        out += QStringLiteral("<div class=q>") + escapeHTML(line.text);
        if (line.matched)
            out += QStringLiteral("<span class=badge>") +
                   escapeHTML(questionText(*line.matched, answers)) + QStringLiteral("</span>");
        else
            out += QStringLiteral("<span class='badge none'>no match</span>");
        out += QStringLiteral("</div>");
    }
}

// Lines that brought up nothing and were answered by a pick by hand: each could be a cue.
void appendMissedWordings(QString& out, const SessionData& data, const QList<Answer>& answers) {
    // Unlike Questions and Coverage, this section is left out entirely when there is nothing to
    // show.
    if (data.missed.isEmpty())
        return;
    out += QStringLiteral("<h2>Asked in words your cues missed</h2>");
    for (const MissedWording& missed : data.missed)
        out += QStringLiteral("<div class=q>") + escapeHTML(missed.text) +
               QStringLiteral("<span class=badge>") +
               escapeHTML(questionText(missed.answerID, answers)) +
               QStringLiteral("</span><br><span class=dim>could become the cue \u201c") +
               escapeHTML(suggestedCue(missed.text)) + QStringLiteral("\u201d</span></div>");
}

// One panel per card run, headed by the question and said/total beats. A run whose answer id is no
// longer in the bank is skipped without a trace, so the heading's card count can exceed the panels
// shown.
void appendCoverage(QString& out, const SessionData& data, const QList<Answer>& answers) {
    out += QStringLiteral("<h2>COVERAGE</h2>");
    if (data.runs.isEmpty()) {
        out += QStringLiteral("<p class=dim>No cards surfaced.</p>");
        return;
    }
    for (const CardRun& run : data.runs) {
        const Answer* answer = findAnswer(run.answerID, answers);
        if (!answer)
            continue;
        // Only indices that are beats of this answer count: a log written against an older
        // bank may name beats that no longer exist.
        qsizetype saidCount = 0;
        // Example: 3 beats with covered {0, 2, 5} gives saidCount 2 and shows "2/3"; index 5 is
        // ignored.
        for (qsizetype i = 0; i < answer->beats.size(); ++i)
            saidCount += run.covered.contains(int(i)) ? 1 : 0;
        out += QStringLiteral("<div class=q><b>") + escapeHTML(answer->question) +
               QStringLiteral("</b> ") + kDash + QLatin1Char(' ') + QString::number(saidCount) +
               QLatin1Char('/') + QString::number(answer->beats.size()) + QStringLiteral("<br>");
        // Every beat is listed in bank order: a check mark and the hit class when covered, a
        // circle and the miss class otherwise.
        for (qsizetype i = 0; i < answer->beats.size(); ++i) {
            const bool hit = run.covered.contains(int(i));
            out += QStringLiteral("<span class=") +
                   (hit ? QStringLiteral("hit") : QStringLiteral("miss")) + QLatin1Char('>') +
                   (hit ? kCheck : kCircle) + QLatin1Char(' ') +
                   escapeHTML(answer->beats.at(i).text) + QStringLiteral("</span><br>");
        }
        out += QStringLiteral("</div>");
    }
}

void appendChronic(QString& out, const QList<BeatHitRate>& chronic, const QList<Answer>& answers) {
    if (chronic.isEmpty())
        return;
    out += QStringLiteral("<h2>CHRONICALLY DROPPED (ALL SESSIONS)</h2>");
    // QList::first(n) requires n to be no larger than the list, hence the min.
    for (const BeatHitRate& drop : chronic.first(std::min(chronic.size(), kMostChronicRows))) {
        out += QStringLiteral("<div class=q><span class=miss>") + escapeHTML(drop.beatText) +
               QStringLiteral("</span> <span class=dim>") + kDash + QStringLiteral(" unsaid in ") +
               QString::number(drop.misses) + QStringLiteral(" of ") +
               QString::number(drop.attempts) + QStringLiteral(" runs (") +
               escapeHTML(questionText(drop.answerID, answers)) + QStringLiteral(")</span></div>");
    }
}

// Always printed, even when both counts are zero: "0 noise lines filtered · 1 headphone warning".
void appendFooter(QString& out, const SessionData& data) {
    out += QStringLiteral("<p class=dim>") + QString::number(data.droppedCount) +
           QStringLiteral(" noise line") + plural(data.droppedCount) +
           QStringLiteral(" filtered ") + kMiddot + QLatin1Char(' ') +
           QString::number(data.warningCount) + QStringLiteral(" headphone warning") +
           plural(data.warningCount) + QStringLiteral("</p>");
}

} // namespace

// The order of the calls is the order of the sections on the page. Each helper only appends, so
// moving a call moves its section.
QByteArray reportDocument(const QString& name, const SessionData& data,
                          const QList<Answer>& answers, const QList<BeatHitRate>& chronic,
                          const QString& logFailure, const DebriefFigures& figures) {
    QString out;
    appendHead(out, name, data, logFailure);
    appendTimeline(out, figures, answers);
    appendSessionFigures(out, figures);
    appendAnswerFigures(out, figures, answers);
    appendQuestions(out, data, answers);
    appendMissedWordings(out, data, answers);
    appendCoverage(out, data, answers);
    appendProgress(out, figures, answers);
    appendChronic(out, chronic, answers);
    appendTranscript(out, figures, answers);
    appendFooter(out, data);
    return out.toUtf8();
}

DebriefFigures figuresOf(const QList<SessionRecord>& records, const QList<Answer>& answers,
                         const DebriefFolders& folders) {
    // Questions captured as unprepped are loaded only when that folder is set. They go to
    // DebriefFigures::of beside the records as time-stamped marks.
    QList<Conversation::Mark> captured;
    if (!folders.unprepped.isEmpty())
        for (const UnpreppedQuestions::Entry& entry : UnpreppedQuestions::load(folders.unprepped))
            captured.append({entry.ts, entry.text});
    DebriefFigures figures = DebriefFigures::of(records, captured);
    // Progress is taken over every log in the logs folder, not just this one.
    figures.progress = answerProgress(answers, folders.logs);
    return figures;
}

std::optional<QString> writeReport(const QString& logPath, const QList<Answer>& answers,
                                   const DebriefFolders& folders, const QString& logFailure,
                                   QString* error) {
    const QList<SessionRecord> records = readRecords(logPath);
    // An empty or unreadable log gives no report and leaves *error untouched. Callers can tell
    // this case from a write failure by the empty error.
    if (records.isEmpty())
        return std::nullopt;
    const QString name = QFileInfo(logPath).completeBaseName();
    QString failure = logFailure;
    // The marker is consulted only when the caller gave no reason, so a live reason wins over a
    // stale file.
    if (failure.isEmpty() && QFileInfo::exists(SessionLog::incompleteMarker(logPath))) {
        QByteArray reason;
        // The read is capped at 1024 bytes and its result is not checked. An empty or unreadable
        // marker falls back to "reason unknown". simplified() folds line breaks into single
        // spaces, so the reason fits the one-line warning.
        SafeFiles::readRegularFile(SessionLog::incompleteMarker(logPath), 1024, reason);
        failure = reason.isEmpty() ? QStringLiteral("reason unknown")
                                   : QString::fromUtf8(reason.left(1024)).simplified();
    }
    const QByteArray document =
        reportDocument(name, summarize(records), answers, chronicDrops(answers, folders.logs, 2),
                       failure, figuresOf(records, answers, folders));

    QDir().mkpath(folders.debriefs); // a failure shows as the write's failure below
    // Named after the log's complete base name, so "a.b.jsonl" becomes "a.b.html". Writing again
    // for the same log replaces its earlier report.
    const QString path = QDir(folders.debriefs).filePath(name + QStringLiteral(".html"));
    // Written beside the target and renamed over it once on disk: a failed write leaves the
    // old report (or nothing), never half a document.
    const SafeFiles::Result written = SafeFiles::writeAtomically(path, document);
    // The error text is handed back only when the caller passed somewhere to put it. The path is
    // returned only after the rename succeeded.
    if (!written.ok()) {
        if (error)
            *error = written.error;
        return std::nullopt;
    }
    return path;
}

} // namespace quillet::Debrief
