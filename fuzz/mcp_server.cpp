// The MCP server on arbitrary input, as a client writes it to `quillet mcp`: the bytes are
// served line by line through the stdio transport (initialize, tool calls, anything else),
// and the streaming finder of a message's top-level id is checked against the JSON parser.
// The bank tools work on a private folder made for the run and removed after it.
#include "mcp/McpServer.h"
#include "mcp/MessageId.h"
#include "mcp/StdioTransport.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <sys/mman.h>
#include <unistd.h>

namespace {

int memoryFile(const char* name) {
    const int fd = memfd_create(name, 0);
    if (fd < 0) {
        std::perror("memfd_create");
        std::abort();
    }
    return fd;
}

struct Fixture {
    QTemporaryDir home{QDir::tempPath() + QStringLiteral("/quillet-fuzz-mcp-XXXXXX")};
    int input = memoryFile("quillet-fuzz-mcp-in");
    int output = memoryFile("quillet-fuzz-mcp-out");
    quillet::McpServer server{quillet::BankTools(
        {home.filePath("banks"), home.filePath("logs"), home.filePath("preferences.json"),
         quillet::BankSources{home.filePath("bank.json"), QStringLiteral(":/no-shipped-bank")}})};
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quillet;
    static Fixture kept; // for the whole run, as a server process is; its folder goes at exit
    Fixture* fixture = &kept;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));

    // The finder must see the id the parser sees (keys written with escapes aside: the finder
    // compares keys as written).
    TopLevelId finder;
    finder.feed(bytes);
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    const QJsonValue parsed = document.object().value(QLatin1String("id"));
    if (document.isObject() && (parsed.isString() || parsed.isDouble()) && !bytes.contains('\\') &&
        finder.id().isUndefined())
        std::abort();

    if (::ftruncate(fixture->input, 0) != 0 || ::ftruncate(fixture->output, 0) != 0 ||
        ::pwrite(fixture->input, data, size, 0) != ssize_t(size) ||
        ::lseek(fixture->input, 0, SEEK_SET) != 0 || ::lseek(fixture->output, 0, SEEK_SET) != 0)
        std::abort();
    serveStdio(fixture->server, fixture->input, fixture->output);
    return 0;
}
