#include "mcp/StdioTransport.h"

#include "core/SafeFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace quillet {
namespace {

// The beginning kept of an oversized message, enough to find the id of a request whose
// params come after it.
constexpr qsizetype kOversizedHeadBytes = 64 * 1024;

bool writeLine(int fd, QByteArray bytes) {
    bytes.append('\n');
    return SafeFiles::writeAll(fd, bytes).ok();
}

} // namespace

int serveStdio(const McpServer& server, int input, int output) {
    QByteArray line;          // the message being read
    bool overflowing = false; // the current line passed the limit; only its head is in `line`
    QByteArray chunk(64 * 1024, Qt::Uninitialized);

    // Answers one complete line; false when the answer cannot be written.
    const auto finishLine = [&]() -> bool {
        std::optional<QByteArray> reply;
        if (overflowing) {
            reply = McpServer::oversized(line);
        } else {
            if (line.endsWith('\r'))
                line.chop(1);
            if (!line.trimmed().isEmpty())
                reply = server.handle(line);
        }
        line.clear();
        overflowing = false;
        return !reply || writeLine(output, *reply);
    };

    for (;;) {
        const ssize_t got = ::read(input, chunk.data(), size_t(chunk.size()));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return 1;
        }
        if (got == 0) // end of input: a last line without its line feed still counts
            return line.isEmpty() || finishLine() ? 0 : 1;
        qsizetype start = 0;
        while (start < got) {
            const char* begin = chunk.constData() + start;
            const void* newline = std::memchr(begin, '\n', size_t(got - start));
            const qsizetype end =
                newline ? static_cast<const char*>(newline) - chunk.constData() : qsizetype(got);
            const qsizetype piece = end - start;
            if (!overflowing && line.size() + piece > McpServer::kMaxMessageBytes) {
                overflowing = true;
                line.truncate(kOversizedHeadBytes);
            }
            if (!overflowing)
                line.append(begin, piece);
            else if (line.size() < kOversizedHeadBytes)
                line.append(begin, std::min(piece, kOversizedHeadBytes - line.size()));
            if (!newline)
                break;
            if (!finishLine())
                return 1;
            start = end + 1;
        }
    }
}

} // namespace quillet
