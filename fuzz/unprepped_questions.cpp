// The captured-questions file as the picker reads it.
#include "InputFile.h"

#include "records/UnpreppedQuestions.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quillet;
    static fuzz::InputFile input;
    const QList<UnpreppedQuestions::Entry> entries =
        UnpreppedQuestions::load(input.write(data, size));
    // Newest first, and only entries with a time.
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (!entries[i].ts.isValid() || (i > 0 && entries[i - 1].ts < entries[i].ts))
            std::abort();
    }
    return 0;
}
