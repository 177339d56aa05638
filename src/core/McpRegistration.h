#pragma once

#include <QString>

namespace quillet {

// How an assistant starts Quillet's MCP server: `program mcp`, on standard input and output.
// `program` is the full path of the quillet executable.

// The command that registers the server with the Claude command-line tool.
QString registerCommand(const QString& program);

// The entry any MCP client's configuration takes ("mcpServers" in its JSON file).
QString mcpClientConfig(const QString& program);

} // namespace quillet
