#pragma once

#include "bank/AnswerBank.h"
#include "records/Debrief.h"
#include "records/FileOpener.h"

#include <optional>

namespace quillet {

class SessionLog;

// The debrief of the current run's log: flushes `log`, writes the report of its file and
// opens it. Returns the report's path; nothing when the run has no log file or nothing was
// written. When a report was due but could not be made (a full disk), `why` receives the
// reason with what to do, which also goes to standard output.
std::optional<QString> openSessionDebrief(SessionLog& log, const QList<Answer>& answers,
                                          const DebriefFolders& folders, FileOpener& opener,
                                          QString* why = nullptr);

// "Open Last Debrief": the current session's report when its log exists and the transcript
// holds at least 4 lines; otherwise (or when that report cannot be written) the report of the
// newest log in the logs folder. Opens the report and returns its path; nothing when there
// was nothing to report. `why` as above, and noSessionsYet() when no session was ever
// recorded (the user asked for something that cannot exist yet, and is told how to get it).
std::optional<QString> openLastDebrief(SessionLog* log, qsizetype transcriptLineCount,
                                       const QList<Answer>& answers, const DebriefFolders& folders,
                                       FileOpener& opener, QString* why = nullptr);

// What "Open Last Debrief" says before the first session.
QString noSessionsYet();

} // namespace quillet
