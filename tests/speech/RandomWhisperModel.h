#pragma once

#include "speech/whisper/WhisperModelFile.h"

#include <QString>

#include <cstdint>

namespace quillet::test {

// whisper.cpp model files with random weights: real loading, threading and decoding without
// real weights. The text they produce is meaningless.
namespace RandomWhisperModel {

// The smallest model the decoder runs: one layer each side, 64-wide. Fast under sanitizers.
whisper::Hyperparameters tiny();
// The real dimensions of published models (file type f16 unless changed).
whisper::Hyperparameters tinyEn();
whisper::Hyperparameters baseEn();
whisper::Hyperparameters largeV3Turbo();

// Writes a model file (f32, f16 or q8_0 weights). The vocabulary holds every token the
// decoder looks up by text, a single space among them. Returns false on a write error.
bool write(const QString& path, const whisper::Hyperparameters& hyperparameters,
           std::uint32_t seed = 1);

} // namespace RandomWhisperModel
} // namespace quillet::test
