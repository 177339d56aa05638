// The check every whisper.cpp model file passes before whisper.cpp's own loader sees it.
#include "InputFile.h"

#include "speech/Recognizer.h"
#include "speech/whisper/WhisperModelFile.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quillet;
    static fuzz::InputFile input;
    try {
        whisper::checkModelFile(input.write(data, size));
    } catch (const SpeechError&) {
        // The expected answer to a damaged file; anything else escapes and is a finding.
    }
    return 0;
}
