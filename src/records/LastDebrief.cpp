#include "records/LastDebrief.h"

#include "records/SessionLog.h"

namespace quillet {
namespace {

constexpr qsizetype kFewestLinesForSessionDebrief = 4;

std::optional<QString> writeAndOpen(const QString& logPath, const QList<Answer>& answers,
                                    const DebriefFolders& folders, FileOpener& opener,
                                    const QString& logFailure = {}) {
    std::optional<QString> report = Debrief::writeReport(logPath, answers, folders, logFailure);
    if (report)
        opener.openFile(*report);
    return report;
}

} // namespace

std::optional<QString> openSessionDebrief(SessionLog& log, const QList<Answer>& answers,
                                          const DebriefFolders& folders, FileOpener& opener) {
    log.flush(); // every record queued so far is in the file before it is read
    const QString file = log.fileURL();
    if (file.isEmpty())
        return std::nullopt;
    // A log that stopped taking records is reported as what it is: part of the session.
    return writeAndOpen(file, answers, folders, opener, log.disabledReason());
}

std::optional<QString> openLastDebrief(SessionLog* log, qsizetype transcriptLineCount,
                                       const QList<Answer>& answers, const DebriefFolders& folders,
                                       FileOpener& opener) {
    if (log) {
        log->flush();
        const QString file = log->fileURL();
        if (!file.isEmpty() && transcriptLineCount >= kFewestLinesForSessionDebrief)
            if (auto report = writeAndOpen(file, answers, folders, opener, log->disabledReason()))
                return report;
    }
    const std::optional<QString> newest = Debrief::newestLog(folders.logs);
    if (!newest)
        return std::nullopt;
    return writeAndOpen(*newest, answers, folders, opener);
}

} // namespace quillet
