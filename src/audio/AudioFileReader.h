#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace quillet {

// The sample rates a microphone or a recording can have; a header declaring another is damage.
inline constexpr int kMinAudioFileRate = 4000;
inline constexpr int kMaxAudioFileRate = 384000;
inline constexpr int kMaxAudioFileChannels = 64;
// The longest file the commands take: its 16 kHz samples are held in memory.
inline constexpr double kMaxAudioFileSeconds = 2 * 60 * 60;

// Reads a regular file that libsndfile reads as 16 kHz mono: channels averaged, then resampled,
// one bounded block at a time. Nothing on a failure, with `error` saying why ("cannot read
// PATH: ...", a refused rate or length).
std::optional<std::vector<float>> readAudioFile(const QString& path, QString& error);

} // namespace quillet
