/*
 * Writes each message to standard output or standard error as one UTF-8 line.
 */
#include "app/cli/Console.h"

#include <cstdio>

namespace quillet::cli {

// The newline follows the text and the stream is flushed on every call, so no partial line stays
// buffered.
static void printTo(std::FILE* stream, const QString& line) {
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

void printOut(const QString& line) {
    printTo(stdout, line);
}
void printErr(const QString& line) {
    printTo(stderr, line);
}

} // namespace quillet::cli
