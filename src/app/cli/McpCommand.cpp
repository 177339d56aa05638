// `quillet mcp`: the MCP server through which an assistant prepares the per-interview banks.
#include "app/cli/Commands.h"
#include "app/cli/Console.h"

#include "mcp/StdioTransport.h"

#include <csignal>
#include <unistd.h>

namespace quillet::cli {

int mcpCommand(const QStringList& arguments) {
    if (!arguments.isEmpty()) {
        printErr(QStringLiteral("quillet mcp: unexpected argument \"%1\" (the server takes none; "
                                "it speaks on standard input and output)")
                     .arg(arguments.first()));
        return kExitUsage;
    }
    // A client that goes away must end the server through a failed write, not a signal.
    std::signal(SIGPIPE, SIG_IGN);
    McpServer server;
    return serveStdio(server, STDIN_FILENO, STDOUT_FILENO) == 0 ? kExitOk : kExitFailure;
}

} // namespace quillet::cli
