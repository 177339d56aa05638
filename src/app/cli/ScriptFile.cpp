/*
 * Turns a transcript file into timed lines for the transcript driver. readScriptFile reads one
 * regular file capped at 16 MiB and passes its bytes to parseScript. parseScript checks each row
 * in turn and stops at the first bad one, returning that error with no lines at all.
 */
#include "app/cli/ScriptFile.h"

#include "core/SafeFiles.h"

#include <QFile>

#include <cmath>

namespace quillet::cli {

namespace {
// The size cap is passed to readRegularFile and checked again on the bytes it returns.
constexpr qint64 kMaxScriptBytes = 16 * 1024 * 1024;
} // namespace

ScriptParseResult parseScript(const QByteArray& contents, const QDateTime& start) {
    // Log timestamps are written with four-digit years.
    const QDateTime lastLoggable(QDate(9999, 12, 31), QTime(23, 59, 59), Qt::UTC);
    // The latest allowed time in seconds. For example, a start of 9999-12-31 23:59:00 UTC gives
    // 59, so a row at 60 seconds is refused.
    const double latest = double(start.secsTo(lastLoggable));
    ScriptParseResult result;
    // Splitting on "\n" and then dropping a trailing "\r" accepts both LF and CRLF files. A final
    // newline leaves an empty last row, which is skipped.
    const QList<QByteArray> rows = contents.split('\n');
    for (qsizetype i = 0; i < rows.size(); ++i) {
        QByteArray row = rows.at(i);
        if (row.endsWith('\r'))
            row.chop(1);
        // "#" counts only in the first column: "  # note" is not skipped and fails as a malformed
        // row.
        if (row.trimmed().isEmpty() || row.startsWith('#'))
            continue;
        const auto fail = [&](const QString& why) {
            // Reported line numbers are 1-based and count skipped rows too, so they match the file
            // as shown in an editor.
            return ScriptParseResult{{}, QStringLiteral("line %1: %2").arg(i + 1).arg(why)};
        };
        const qsizetype firstTab = row.indexOf('\t');
        // Only the first two tabs split the row, so TEXT may hold tabs: "1.5\tme\ta\tb" gives the
        // text "a\tb".
        const qsizetype secondTab = firstTab < 0 ? -1 : row.indexOf('\t', firstTab + 1);
        if (secondTab < 0)
            return fail(QStringLiteral("expected SECONDS<TAB>me|them<TAB>TEXT"));
        bool ok = false;
        // The seconds field is trimmed before parsing. Non-finite and negative values are refused,
        // though the message quotes the untrimmed field.
        const double at = row.left(firstTab).trimmed().toDouble(&ok);
        if (!ok || !std::isfinite(at) || at < 0)
            return fail(QStringLiteral("\"%1\" is not a number of seconds")
                            .arg(QString::fromUtf8(row.left(firstTab))));
        if (at > latest)
            return fail(QStringLiteral("%1 seconds from now is past the year 9999")
                            .arg(QString::fromUtf8(row.left(firstTab).trimmed())));
        const QByteArray who = row.mid(firstTab + 1, secondTab - firstTab - 1).trimmed();
        const auto speaker = speakerFromRawValue(QString::fromUtf8(who));
        if (!speaker)
            return fail(QStringLiteral("speaker must be \"me\" or \"them\", not \"%1\"")
                            .arg(QString::fromUtf8(who)));
        // Invalid UTF-8 becomes U+FFFD rather than failing: the text is only ever shown and logged.
        result.lines.append({*speaker, QString::fromUtf8(row.mid(secondTab + 1)), at});
    }
    return result;
}

ScriptParseResult readScriptFile(const QString& path) {
    QByteArray contents;
    const SafeFiles::Result read = SafeFiles::readRegularFile(path, kMaxScriptBytes, contents);
    if (!read.ok())
        return {{}, QStringLiteral("cannot read %1: %2").arg(path, read.error)};
    if (contents.size() > kMaxScriptBytes)
        return {{}, QStringLiteral("%1 is larger than 16 MiB").arg(path)};
    // No start is passed, so times count from the current UTC time.
    return parseScript(contents);
}

} // namespace quillet::cli
