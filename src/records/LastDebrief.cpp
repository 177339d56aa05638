#include "records/LastDebrief.h"

#include "records/SessionLog.h"
#include "records/WriteAdvice.h"

#include <cstdio>

namespace quillet {
namespace {

constexpr qsizetype kFewestLinesForSessionDebrief = 4;

// Says why no report came of a log that should have given one, on standard output and to
// the caller, with what to do about it: a full disk must not just leave the user without a
// debrief.
void sayNoReport(const QString& message, QString* why) {
    std::fprintf(stdout, "[Debrief] %s\n", message.toUtf8().constData());
    std::fflush(stdout);
    if (why)
        *why = message;
}

std::optional<QString> writeAndOpen(const QString& logPath, const QList<Answer>& answers,
                                    const DebriefFolders& folders, FileOpener& opener,
                                    const QString& logFailure, QString* why) {
    QString error;
    std::optional<QString> report =
        Debrief::writeReport(logPath, answers, folders, logFailure, &error);
    if (report) {
        opener.openFile(*report);
        return report;
    }
    if (!error.isEmpty())
        sayNoReport(
            QStringLiteral("The debrief could not be written in %1: %2 — %3, then choose "
                           "Open Last Debrief to write it.")
                .arg(folders.debriefs, error, whatToDoAboutWriting(error, folders.debriefs)),
            why);
    else if (!logFailure.isEmpty())
        sayNoReport(QStringLiteral("No debrief: the session log stopped taking records (%1) "
                                   "before it held any — %2 before the next session.")
                        .arg(logFailure, whatToDoAboutWriting(logFailure, folders.logs)),
                    why);
    return report;
}

} // namespace

std::optional<QString> openSessionDebrief(SessionLog& log, const QList<Answer>& answers,
                                          const DebriefFolders& folders, FileOpener& opener,
                                          QString* why) {
    log.flush(); // every record queued so far is in the file before it is read
    const QString file = log.fileURL();
    if (file.isEmpty()) {
        if (!log.disabledReason().isEmpty())
            sayNoReport(QStringLiteral("No debrief: the session log could not be written (%1) "
                                       "— %2 before the next session.")
                            .arg(log.disabledReason(),
                                 whatToDoAboutWriting(log.disabledReason(), folders.logs)),
                        why);
        return std::nullopt;
    }
    // A log that stopped taking records is reported as what it is: part of the session.
    return writeAndOpen(file, answers, folders, opener, log.disabledReason(), why);
}

QString noSessionsYet() {
    return QStringLiteral("No sessions yet — choose Start Listening to record one; Open Last "
                          "Debrief then shows its debrief.");
}

std::optional<QString> openLastDebrief(SessionLog* log, qsizetype transcriptLineCount,
                                       const QList<Answer>& answers, const DebriefFolders& folders,
                                       FileOpener& opener, QString* why) {
    if (log) {
        log->flush();
        const QString file = log->fileURL();
        if (!file.isEmpty() && transcriptLineCount >= kFewestLinesForSessionDebrief)
            if (auto report =
                    writeAndOpen(file, answers, folders, opener, log->disabledReason(), why))
                return report;
    }
    const std::optional<QString> newest = Debrief::newestLog(folders.logs);
    if (!newest) {
        // Not a fault, so nothing for standard output: only the user is told.
        if (why)
            *why = noSessionsYet();
        return std::nullopt;
    }
    return writeAndOpen(*newest, answers, folders, opener, {}, why);
}

} // namespace quillet
