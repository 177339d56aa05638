#pragma once

#include "mcp/BankTools.h"

namespace quillet::MissedWordingsTool {

// The tool's name, description and input schema, as tools/list lists them.
QJsonObject definition();

// Per logged interview (one session log), newest first: the interviewer lines that brought up
// no card and were answered by a pick by hand, with the answer picked, when, and the cue the
// line could become — so that an assistant can add cues to the bank it pushed.
ToolResult call(const QJsonObject& arguments, const QString& logsFolder);

} // namespace quillet::MissedWordingsTool
