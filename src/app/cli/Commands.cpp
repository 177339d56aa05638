/*
 * Dispatches the executable's arguments to a command. run answers help and version first, so no
 * command in the table can shadow them. It then looks for a kCommands row whose name exactly
 * matches the first argument, hands that row's function the remaining arguments, and returns its
 * result as the exit code. printUsage walks kCommands and then kOptions, so the summary lists them
 * in table order. Adding a command takes one row here plus its function declared in Commands.h.
 */
#include "app/cli/Commands.h"

#include "app/cli/Console.h"

namespace quillet::cli {
namespace {

// One table row: the name compared with the first argument, the synopsis printed after "quillet ",
// and the function that receives the arguments after the name.
struct Command {
    const char* name;
    const char* synopsis;
    int (*run)(const QStringList& arguments);
};

// Every command of the executable, in the order the usage lists them.
constexpr Command kCommands[] = {
    {"script",
     "script FILE [--bank PATH] [--virtual-time]   play a transcript file into the engine",
     scriptCommand},
    {"demo", "demo [--virtual-time]                         play the built-in demo script",
     demoCommand},
    {"lint", "lint [FILE]                                   check a bank for problems",
     lintCommand},
    {"debrief",
     "debrief [LOG] [--bank PATH] [--no-open] [--json]   report on a session log (--json: "
     "its figures for scripts)",
     debriefCommand},
    {"unprepped", "unprepped [--clear]                           list or clear captured questions",
     unpreppedCommand},
    {"devices", "devices                                       list the sound server's devices",
     devicesCommand},
    {"apps", "apps                                          list the call applications running",
     appsCommand},
    {"capture", "capture (--app NAME | --mic [UID]) --seconds S --out FILE.wav   record a channel",
     captureCommand},
    {"segment", "segment FILE [--block N]                      cut an audio file into utterances",
     segmentCommand},
    {"transcribe", "transcribe FILE [--model ID|PATH]             transcribe an audio file",
     transcribeCommand},
    {"listen",
     "listen [--app NAME] [--mic UID] [--seconds N] [--bank PATH] [--model ID] [--open] "
     "[--timings]   listen to a call",
     listenCommand},
    {"mcp", "mcp                                           serve the banks to an assistant (MCP)",
     mcpCommand},
    {"models",
     "models [--calibrate]                          list the speech models (--calibrate: "
     "measure this machine's speed first)",
     modelsCommand},
};

// The options the executable takes instead of a command, listed after the commands.
constexpr const char* kOptions[] = {
    "--version                                     print the version",
    "--help                                        print this summary",
    "[--demo] [--listen]                           open the Nook",
    "--toggle-listening | --pick | --capture-question  do what its hotkey does in the Nook",
};

// The summary goes to standard error. Each synopsis carries its own column padding, so a new row
// must be padded by hand to line up.
void printUsage() {
    printErr(QStringLiteral("usage: quillet COMMAND [ARGS]"));
    for (const Command& command : kCommands)
        printErr(QStringLiteral("  quillet ") + QString::fromUtf8(command.synopsis));
    for (const char* line : kOptions)
        printErr(QStringLiteral("  quillet ") + QString::fromUtf8(line));
}

} // namespace

int run(const QStringList& arguments) {
    // Both cases print the same summary, but an empty argument list is a usage error (exit 2)
    // while an explicit --help or help succeeds (exit 0).
    if (arguments.isEmpty() || arguments.first() == u"--help" || arguments.first() == u"help") {
        printUsage();
        return arguments.isEmpty() ? kExitUsage : kExitOk;
    }
    if (arguments.first() == u"--version") {
        printOut(QStringLiteral("quillet " QUILLET_VERSION));
        return kExitOk;
    }
    // The first row with an equal name wins, so a duplicate name would never run. mid(1) drops the
    // command name: "lint bank.json" calls lintCommand with ["bank.json"].
    for (const Command& command : kCommands)
        if (arguments.first() == QLatin1String(command.name))
            return command.run(arguments.mid(1));
    // Any first argument matching no row, whether a word or a flag, ends here with the usage exit
    // code.
    printErr(QStringLiteral("quillet: unknown command \"%1\"").arg(arguments.first()));
    printUsage();
    return kExitUsage;
}

} // namespace quillet::cli
