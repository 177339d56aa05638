#pragma once

#include "speech/whisper/SyntheticModel.h"

#include <QString>

#include <cstdint>

namespace quillet::test {

// whisper.cpp model files with random weights, for tests: the program's synthetic models
// written to disk.
namespace RandomWhisperModel {

using whisper::SyntheticModel::baseEn;
using whisper::SyntheticModel::largeV3Turbo;
using whisper::SyntheticModel::smallEn;
using whisper::SyntheticModel::tiny;
using whisper::SyntheticModel::tinyEn;

inline bool write(const QString& path, const whisper::Hyperparameters& hyperparameters,
                  std::uint32_t seed = 1) {
    return whisper::SyntheticModel::write(path, hyperparameters, {seed, {}});
}

} // namespace RandomWhisperModel
} // namespace quillet::test
