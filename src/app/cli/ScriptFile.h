#pragma once

#include "session/MockTranscriptDriver.h"

#include <QByteArray>

namespace quillet::cli {

// A transcript file: one line per utterance, "SECONDS<TAB>me|them<TAB>TEXT"; blank lines and
// lines starting with "#" are skipped. Parsing is all or nothing.
struct ScriptParseResult {
    QList<MockTranscriptDriver::Line> lines;
    QString error; // "line N: ..." when the file is malformed
};

ScriptParseResult parseScript(const QByteArray& contents);
ScriptParseResult readScriptFile(const QString& path);

} // namespace quillet::cli
