#pragma once

#include "session/engine/MockTranscriptDriver.h"

#include <QByteArray>
#include <QDateTime>

namespace quillet::cli {

// A transcript file: one line per utterance, "SECONDS<TAB>me|them<TAB>TEXT"; blank lines and
// lines starting with "#" are skipped. Parsing is all or nothing.
struct ScriptParseResult {
    QList<MockTranscriptDriver::Line> lines;
    QString error; // "line N: ..." when the file is malformed
};

// A line's time is played from `start` on and logged as a date, which must stay within the
// year 9999: a later one is refused.
ScriptParseResult parseScript(const QByteArray& contents,
                              const QDateTime& start = QDateTime::currentDateTimeUtc());
ScriptParseResult readScriptFile(const QString& path);

} // namespace quillet::cli
