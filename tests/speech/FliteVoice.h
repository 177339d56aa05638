#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace quillet::test {

// Clearly synthesised speech from flite, the source of real audio for recognizer tests.
namespace FliteVoice {

// Speaks `text` with `voice` ("slt", "rms", "awb", "kal", …) into the WAV file `path`; the
// error when flite is missing or fails.
std::optional<QString> speak(const QString& text, const QString& path,
                             const QString& voice = QStringLiteral("slt"));

// The samples of a 16 kHz mono WAV file as floats in ±1.0; empty when the file cannot be read
// or has another rate or channel count.
std::vector<float> samples16k(const QString& path);

// When the last audible sample of 16 kHz speech plays, in seconds from its start (flite's
// files end with silence of their own, which is not speech).
double lastAudibleSecond(const std::vector<float>& samples16k);

} // namespace FliteVoice
} // namespace quillet::test
