// quillet_mcp.py, the launcher an assistant registers: it must find and run the quillet of its
// own installation, in a build tree and once installed.
#include "mcp/McpClient.h"
#include "support/TempHome.h"

#include "core/LauncherScript.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quillet;
using quillet::test::McpClient;

namespace {

// The built program's path, compiled in as a string macro. Both the installation link and the
// override case point at it.
const QString kExecutable = QStringLiteral(QUILLET_EXECUTABLE);

// The interpreter itself, not a shim that needs a particular PATH.
QString python() {
    // Asked once per run and kept in the static. The result is empty when python3 cannot be
    // started or prints nothing, and the first test asserts against that.
    static const QString path = [] {
        QProcess probe;
        probe.start("python3", {"-c", "import sys; print(sys.executable)"});
        probe.waitForFinished(30000);
        return QString::fromUtf8(probe.readAllStandardOutput()).trimmed();
    }();
    return path;
}

// An installation under `prefix`: bin/quillet and share/quillet/quillet_mcp.py.
QString install(const QString& prefix) {
    QDir().mkpath(prefix + "/bin");
    QDir().mkpath(prefix + "/share/quillet");
    // A link rather than a copy, so bin/quillet is the executable under test. The launcher in
    // share/quillet can reach it only through its own place in the tree.
    EXPECT_TRUE(QFile::link(kExecutable, prefix + "/bin/quillet"));
    const QString script = prefix + "/share/quillet/quillet_mcp.py";
    EXPECT_TRUE(QFile::copy(QStringLiteral(QUILLET_LAUNCHER_SOURCE), script));
    return script;
}

} // namespace

// Each placement is started under python3 with PATH cut down to the system folders. The server can
// then be reached only through the launcher's own search or the QUILLET_EXECUTABLE override, and
// an agreed protocol version plus a tool list show that the real server answered.
TEST(McpLauncher, RunsTheServerOfItsOwnInstallation) {
    ASSERT_FALSE(python().isEmpty()) << "python3 is needed";
    QTemporaryDir work;
    test::TempHome home;
    const QString installed = install(work.filePath("usr"));
    // lone holds the script with no installation around it, so only the override can lead it to
    // the program.
    QDir().mkpath(work.filePath("lone"));
    const QString lone = work.filePath("lone/quillet_mcp.py");
    ASSERT_TRUE(QFile::copy(QStringLiteral(QUILLET_LAUNCHER_SOURCE), lone));

    const struct {
        const char* name;
        QString script;
        QString override; // QUILLET_EXECUTABLE
    } cases[] = {
        {"build tree", QStringLiteral(QUILLET_LAUNCHER), {}},
        {"installed", installed, {}},
        {"named by QUILLET_EXECUTABLE", lone, kExecutable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own client and therefore its own launcher and server process, all
        // sharing one temporary home.
        QProcessEnvironment env = McpClient::withHome(home.path());
        env.insert("PATH", "/usr/bin:/bin"); // no quillet there
        if (!c.override.isEmpty())
            env.insert("QUILLET_EXECUTABLE", c.override);
        McpClient client(python(), {c.script}, env);
        ASSERT_TRUE(client.started());
        const QJsonObject reply = client.request(
            "initialize", {{"protocolVersion", "2025-06-18"},
                           {"capabilities", QJsonObject{}},
                           {"clientInfo", QJsonObject{{"name", "test"}, {"version", "1"}}}});
        // On a mismatch, the launcher's standard error is printed, because that is where its
        // reason for not starting would go.
        EXPECT_EQ(reply.value("result").toObject().value("protocolVersion").toString(),
                  "2025-06-18")
            << QString::fromUtf8(client.process().readAllStandardError()).toStdString();
        // The initialized notification completes the handshake before tools/list. It gets no
        // reply, so nothing is read for it.
        client.sendLine(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
        EXPECT_EQ(
            client.request("tools/list").value("result").toObject().value("tools").toArray().size(),
            6);
    }
}

// With quillet neither on PATH, beside the script, nor named by the override, the launcher exits
// with code 1 and a message on standard error instead of serving.
TEST(McpLauncher, SaysSoWhenNoQuilletCanBeFound) {
    QTemporaryDir work;
    const QString lone = work.filePath("quillet_mcp.py");
    ASSERT_TRUE(QFile::copy(QStringLiteral(QUILLET_LAUNCHER_SOURCE), lone));
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PATH", "/usr/bin:/bin");
    env.remove("QUILLET_EXECUTABLE");
    process.setProcessEnvironment(env);
    process.start(python(), {lone});
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 1);
    EXPECT_TRUE(process.readAllStandardError().contains("no quillet executable found"));

    // An override that names nothing is named in the message, with what to do.
    const QString missing = work.filePath("no/such/quillet");
    env.insert("QUILLET_EXECUTABLE", missing);
    process.setProcessEnvironment(env);
    process.start(python(), {lone});
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 1);
    const QString said = QString::fromUtf8(process.readAllStandardError());
    EXPECT_TRUE(said.contains("QUILLET_EXECUTABLE names " + missing + ", which does not exist"))
        << said.toStdString();
}

// launcherScript maps a bin folder to the script: ../share/quillet in an installation, the build
// tree's script beside the built program, and nullopt where there is neither. registerCommand
// quotes the path it is given.
TEST(McpLauncher, TheRegisterCommandNamesTheScriptBesideTheExecutable) {
    QTemporaryDir work;
    const QString installed = install(work.filePath("usr"));
    EXPECT_EQ(launcherScript(work.filePath("usr/bin")), installed);
    EXPECT_EQ(launcherScript(QFileInfo(kExecutable).absolutePath()),
              QStringLiteral(QUILLET_LAUNCHER));
    EXPECT_EQ(launcherScript(work.path()), std::nullopt);
    EXPECT_EQ(registerCommand("/usr/share/quillet/quillet_mcp.py"),
              "claude mcp add quillet -- uv run --script \"/usr/share/quillet/quillet_mcp.py\"");
}
