#pragma once

#include <QString>

#include <functional>

// Makes an 8-bit ("q8_0") whisper.cpp model of an unquantized (16-bit) one. On x86 the 8-bit
// models decode fastest, but the model hub publishes the English-only ones only unquantized or
// in 5-bit form; the unquantized file is the one whose checksum whisper.cpp publishes.
namespace quillet::whisper {

struct QuantizeHooks {
    // The fraction of the source done, after each tensor (and each slice of a large one).
    std::function<void(double fraction)> progress{};
    // Asked before each tensor; when it returns true the work stops with a SpeechError.
    std::function<bool()> cancelled{};
};

// Writes the 8-bit model of the 16-bit model file `source` to `target`. The big matrices are
// quantized with ggml's own q8_0 quantizer, exactly those that whisper.cpp's quantize tool
// quantizes (the layout whisper.cpp loads); everything else is copied. The result goes to a
// hidden part file beside `target` first, is synced to the disk and renamed into place, and the
// folder synced: `target` appears whole or not at all. Throws SpeechError saying what went
// wrong (a damaged or already quantized source, too little free space, a full disk), and then
// leaves no part file.
void quantizeToQ8(const QString& source, const QString& target, const QuantizeHooks& hooks = {});

} // namespace quillet::whisper
