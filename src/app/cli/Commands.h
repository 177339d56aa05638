#pragma once

#include <QStringList>

namespace quillet::cli {

// Exit codes shared by every command.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2; // bad arguments or unreadable input

// Runs the command named by the first argument; returns the process's exit code. Commands
// that wait for timers run the application's event loop themselves.
int run(const QStringList& arguments);

// The commands, one function each.
int scriptCommand(const QStringList& arguments);
int demoCommand(const QStringList& arguments);
int lintCommand(const QStringList& arguments);
int debriefCommand(const QStringList& arguments);
int unpreppedCommand(const QStringList& arguments);
int devicesCommand(const QStringList& arguments);
int appsCommand(const QStringList& arguments);
int captureCommand(const QStringList& arguments);
int segmentCommand(const QStringList& arguments);
int transcribeCommand(const QStringList& arguments);
int listenCommand(const QStringList& arguments);
int mcpCommand(const QStringList& arguments);
int modelsCommand(const QStringList& arguments);

} // namespace quillet::cli
