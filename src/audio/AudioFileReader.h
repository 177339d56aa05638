#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace quillet {

// Reads any file libsndfile reads as the engine's audio: 16 kHz mono, channels averaged, then
// resampled. Nothing when the file cannot be read or decoded; `error` then says why.
std::optional<std::vector<float>> readAudioFile(const QString& path, QString& error);

} // namespace quillet
