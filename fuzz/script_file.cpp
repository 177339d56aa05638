// The transcript files `quillet script` plays.
#include "app/cli/ScriptFile.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quillet;
    const cli::ScriptParseResult result =
        cli::parseScript(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    // All or nothing, and every time played is a real moment of the play.
    if (!result.error.isEmpty() && !result.lines.isEmpty())
        std::abort();
    for (const auto& line : result.lines) {
        if (!std::isfinite(line.at) || line.at < 0)
            std::abort();
    }
    return 0;
}
