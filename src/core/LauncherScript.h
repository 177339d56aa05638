#pragma once

#include <QString>

#include <optional>

namespace quillet {

// The launcher of the MCP server, quillet_mcp.py, shipped among the application's resources:
// in an installation <prefix>/share/quillet beside <prefix>/bin/quillet, in a build tree beside
// the executable. Nothing when it is not there.
std::optional<QString> launcherScript(const QString& executableDirectory);

// The command that registers the server with the Claude command-line tool.
QString registerCommand(const QString& scriptPath);

} // namespace quillet
