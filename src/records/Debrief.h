#pragma once

#include "bank/AnswerBank.h"
#include "records/DebriefFigures.h"
#include "records/SessionRecord.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace quillet {

class LogRunsCache;

// Where debriefs read and write: the session logs and the reports made from them.
struct DebriefFolders {
    QString logs;
    QString debriefs;
    QString unprepped{}; // the captured questions' file; empty: none are marked

    // The product folder's logs/, debriefs/ and unprepped.jsonl.
    static DebriefFolders standard();
};

// Turns session logs into a one-page HTML report, and counts across all logs the beats the
// user keeps leaving unsaid. Everything here reads logs; nothing writes one.
namespace Debrief {

struct ThemLine {
    QString text;
    std::optional<QString> matched; // the answer id the interviewer line's record carried
    bool operator==(const ThemLine&) const = default;
};

// One surfaced card and the beats covered while it was showing.
struct CardRun {
    QString answerID;
    QSet<int> covered;
    bool operator==(const CardRun&) const = default;
};

// An interviewer line that brought up no card, answered by a pick by hand soon after: words in
// which the picked answer was asked that none of its cues caught.
struct MissedWording {
    QDateTime at; // when the pick was made
    QString text; // the interviewer's line
    QString answerID;
    bool operator==(const MissedWording&) const = default;
};

// The summary of one log.
struct SessionData {
    std::optional<QDateTime> start; // ts of the first record
    std::optional<QDateTime> end;   // ts of the last record
    QList<ThemLine> themLines;
    QList<CardRun> runs;
    QList<MissedWording> missed;
    int droppedCount = 0;
    int warningCount = 0;

    // end minus start in seconds; 0 without both.
    double duration() const;

    bool operator==(const SessionData&) const = default;
};

struct BeatHitRate {
    QString answerID;
    int beatIndex = 0;
    QString beatText;
    int misses = 0;   // runs of the answer in which the beat was not covered
    int attempts = 0; // runs of the answer

    QString identity() const { return answerID + QLatin1Char('#') + QString::number(beatIndex); }
    double rate() const { return attempts == 0 ? 0.0 : double(misses) / double(attempts); }

    bool operator==(const BeatHitRate&) const = default;
};

// The records of a log in file order; lines that do not decode are skipped, and a file that
// cannot be read gives none.
QList<SessionRecord> readRecords(const QString& logPath);

SessionData summarize(const QList<SessionRecord>& records);

// Over every *.jsonl file of `logsFolder`: the beats of `answers` attempted at least
// `minimumAttempts` times and missed at least once, worst rate first, then most attempts,
// then bank order. A folder that cannot be listed counts as empty. Each log's runs come
// from `cache` (LogRunsCache::shared() by default) while the file is unchanged.
QList<BeatHitRate> chronicDrops(const QList<Answer>& answers, const QString& logsFolder,
                                int minimumAttempts);
QList<BeatHitRate> chronicDrops(const QList<Answer>& answers, const QString& logsFolder,
                                int minimumAttempts, LogRunsCache& cache);

// The missed wordings of one log file.
struct LogMissedWordings {
    QString log;                    // the file's name without its extension
    std::optional<QDateTime> start; // ts of its first record
    QList<MissedWording> missed;
};
// Every log of `logsFolder` that holds missed wordings, newest first.
QList<LogMissedWordings> missedWordings(const QString& logsFolder);

// A cue the interviewer's line could become: its words without the opening that every
// question shares ("so, tell me about the time you …"), at most six of them.
QString suggestedCue(const QString& line);

// "&", "<" and ">" as entities; quotation marks stay as they are.
QString escapeHTML(const QString& text);

// The question of the first answer with this id, else the id itself.
QString questionText(const QString& answerID, const QList<Answer>& answers);

// Each id's position in `answers`: the first answer with it, for which a log's runs count.
QHash<QString, qsizetype> firstPositions(const QList<Answer>& answers);

// The report's whole document for the log named `name` (its file name without extension).
// `logFailure`, when not empty, is why the log stopped taking records: the report then says
// at its top that it covers only the part of the session that was recorded.
// `figures` (the timeline, the answers' and the session's figures, the progress) come first,
// the transcript last.
QByteArray reportDocument(const QString& name, const SessionData& data,
                          const QList<Answer>& answers, const QList<BeatHitRate>& chronic,
                          const QString& logFailure = {}, const DebriefFigures& figures = {});

// The figures of a log's records for its report: captured questions from `folders.unprepped`,
// progress over `folders.logs`.
DebriefFigures figuresOf(const QList<SessionRecord>& records, const QList<Answer>& answers,
                         const DebriefFolders& folders);

// Writes <debriefs>/<log name>.html for the log, atomically, replacing an earlier report of
// the same log; texts come from `answers`. Returns the report's path, or nothing when the log
// holds no readable record or the write failed (then no file is left behind, an earlier
// report stays whole, and `error`, when given, says why). A log that stopped taking records
// (`logFailure`, or the log's incomplete marker) is reported as partial.
std::optional<QString> writeReport(const QString& logPath, const QList<Answer>& answers,
                                   const DebriefFolders& folders = DebriefFolders::standard(),
                                   const QString& logFailure = {}, QString* error = nullptr);

// The session logs of the folder (its *.jsonl files), greatest file name first; none when the
// folder cannot be listed.
QStringList logFiles(const QString& logsFolder);

// The newest session log of the folder (greatest *.jsonl file name), if any.
std::optional<QString> newestLog(const QString& logsFolder);

} // namespace Debrief

} // namespace quillet
