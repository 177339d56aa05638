/*
 * Finds the MCP launcher script by trying two places relative to the executable's folder, and
 * builds the shell command that registers that script with the Claude tool.
 */
#include "core/LauncherScript.h"

#include <QDir>
#include <QFileInfo>

namespace quillet {

std::optional<QString> launcherScript(const QString& executableDirectory) {
    const QDir dir(executableDirectory);
    // Tried in order, beside the executable first and then the installed share folder; the first
    // regular file found wins.
    for (const QString& candidate :
         {dir.filePath(QStringLiteral("quillet_mcp.py")),
          dir.filePath(QStringLiteral("../share/quillet/quillet_mcp.py"))}) {
        const QFileInfo info(candidate);
        if (info.isFile())
            return QDir::cleanPath(info.absoluteFilePath());
    }
    return std::nullopt;
}

QString registerCommand(const QString& scriptPath) {
    // The path goes inside double quotes so that a path with spaces stays one word for the shell.
    return QStringLiteral("claude mcp add quillet -- uv run --script \"") + scriptPath +
           QLatin1Char('"');
}

} // namespace quillet
