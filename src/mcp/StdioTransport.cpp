#include "mcp/StdioTransport.h"

#include "core/SafeFiles.h"
#include "mcp/MessageId.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace quillet {
namespace {

bool writeLine(int fd, QByteArray bytes) {
    bytes.append('\n');
    return SafeFiles::writeAll(fd, bytes).ok();
}

} // namespace

int serveStdio(McpServer& server, int input, int output) {
    QByteArray line;          // the message being read
    bool overflowing = false; // the current line passed the limit; it is followed, not kept
    TopLevelId oversizedId;   // the id of the message passing the limit
    QByteArray chunk(64 * 1024, Qt::Uninitialized);

    // Answers one complete line; false when the answer cannot be written.
    const auto finishLine = [&]() -> bool {
        std::optional<QByteArray> reply;
        if (overflowing) {
            reply = server.oversized(oversizedId.id());
            if (reply)
                McpServer::echoIdAsSent(*reply, oversizedId.id(), oversizedId.rawId());
            oversizedId = {};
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
                oversizedId.feed(line);
                line.clear();
                line.squeeze();
            }
            if (!overflowing)
                line.append(begin, piece);
            else
                oversizedId.feed(QByteArrayView(begin, piece));
            if (!newline)
                break;
            if (!finishLine())
                return 1;
            start = end + 1;
        }
    }
}

} // namespace quillet
