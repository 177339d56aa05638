#pragma once

#include "audio/CallApp.h"

namespace quillet::pulse {

// Adds the machine's running processes to `running`: each process's kernel name and its
// executable's file name, and the Flatpak application id of sandboxed ones. Processes that
// have exited but not been reaped yet do not count.
void addRunningProcesses(RunningSoftware& running);

// Whether the process lives (and is not a zombie).
bool processAlive(qint64 pid);

} // namespace quillet::pulse
