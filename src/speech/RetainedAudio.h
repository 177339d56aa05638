#pragma once

#include "bank/Speaker.h"

#include <QDateTime>
#include <QString>

#include <span>

namespace quillet {

// Keeps utterances on disk as WAV files: 32-bit float PCM, one channel, 16 kHz.
namespace RetainedAudio {

// The file name for an utterance of `who` leaving the queue at `time`: the UTC time as
// "yyyy-MM-ddTHHmmssZ", "-", the speaker, ".wav".
QString fileName(const QDateTime& time, Speaker who);

// Writes `samples` into `folder` under the name for `time` and `who`. When that name is taken
// (two utterances of one speaker in the same second) a suffix "-2", "-3", ... keeps both.
// Returns the path written, or an empty string when there was nothing to write or writing
// failed (a partly written file is removed).
QString write(const QString& folder, const QDateTime& time, Speaker who,
              std::span<const float> samples);

} // namespace RetainedAudio
} // namespace quillet
