#pragma once

#include "mcp/McpServer.h"

namespace quillet {

// Serves `server` on a pair of descriptors, one JSON-RPC message per line each way, until the
// input ends. A line longer than the server's limit is skipped as it streams in (never held
// whole; its top-level id is found as it passes) and answered with an error. Returns 0 at the end
// of the input, 1 when the output can no longer be written (the client went away) or the input
// fails.
int serveStdio(McpServer& server, int input, int output);

} // namespace quillet
