#pragma once

#include "speech/whisper/WhisperModelFile.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace quillet::whisper {

// whisper.cpp models with random weights: the real loading, threading and decoding work of a
// model of given dimensions without its weights. The program times them to learn how fast
// this machine decodes each model before downloading any; tests and benchmarks run the
// library on them. The text they produce is meaningless.
namespace SyntheticModel {

// The smallest model the decoder runs: one layer each side, 64-wide, f16. Fast under
// sanitizers.
Hyperparameters tiny();
// The dimensions of the published models, with 8-bit (q8_0) weights.
Hyperparameters tinyEn();
Hyperparameters baseEn();
Hyperparameters smallEn();
Hyperparameters largeV3Turbo();
// The dimensions of a catalog model by its identifier, for the Whisper models offered.
std::optional<Hyperparameters> dimensionsOf(const QString& identifier);

struct Content {
    std::uint32_t seed = 1;
    // When set, every text token reads as this word: whatever the model decodes is the word
    // over and over (a model caught in a loop).
    QString everyToken;
};

// The model file's bytes (f32, f16 or q8_0 weights); whisper.cpp loads them from memory. The
// vocabulary holds every token the decoder looks up by text, a single space among them.
// Throws SpeechError for hyperparameters that describe no model.
QByteArray bytes(const Hyperparameters& hyperparameters, const Content& content = {});

// Writes the model to a file. Returns false on a write error.
bool write(const QString& path, const Hyperparameters& hyperparameters,
           const Content& content = {});

} // namespace SyntheticModel
} // namespace quillet::whisper
