// A session log file as `quillet debrief` reads it: lines split, records decoded, the session
// summarized and its report drawn.
#include "InputFile.h"

#include "records/Debrief.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quillet;
    static fuzz::InputFile input;
    const QList<SessionRecord> records = Debrief::readRecords(input.write(data, size));
    const Debrief::SessionData summary = Debrief::summarize(records);
    Debrief::reportDocument(QStringLiteral("fuzz"), summary, {}, {});
    return 0;
}
