// A session log file as `quillet debrief` reads it: lines split, records decoded, the session
// summarized and its report drawn against a bank whose answer ids the seed logs use.
#include "InputFile.h"

#include "records/Debrief.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quillet;
    static fuzz::InputFile input;
    static const QList<Answer> answers{
        {"a", "Tell me about a conflict", {"conflict"}, {{"B0", {"k0"}}, {"B1", {}}, {"B2", {}}}},
        {"b", "Why us?", {}, {}},
    };
    const QList<SessionRecord> records = Debrief::readRecords(input.write(data, size));
    const Debrief::SessionData summary = Debrief::summarize(records);
    Debrief::reportDocument(QStringLiteral("fuzz"), summary, answers, {});
    return 0;
}
