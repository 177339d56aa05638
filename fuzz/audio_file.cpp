// The audio files `quillet segment` and `quillet transcribe` read (WAV and whatever else
// libsndfile takes), and the voice-activity gate over what they hold.
#include "InputFile.h"

#include "audio/AudioFileReader.h"
#include "audio/VADGate.h"

#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quillet;
    static fuzz::InputFile input;
    QString error;
    const auto samples = readAudioFile(input.write(data, size), error);
    if (samples.has_value() == !error.isEmpty())
        std::abort();
    if (!samples)
        return 0;
    VADGate gate;
    const std::span<const float> all(*samples);
    constexpr std::size_t kBlock = 1600;
    for (std::size_t at = 0; at < all.size(); at += kBlock)
        (void)gate.process(all.subspan(at, std::min(kBlock, all.size() - at)));
    return 0;
}
