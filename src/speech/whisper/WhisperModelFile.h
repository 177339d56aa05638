#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The layout of a whisper.cpp model file ("ggml" format): a magic number, the hyperparameters,
// the mel filter bank, the vocabulary, then each tensor with its header. whisper.cpp's own
// loader trusts the file (a damaged header can make it write past an array or abort), so every
// file is checked here before it is handed over.
namespace quillet::whisper {

inline constexpr std::uint32_t kModelMagic = 0x67676d6c; // "ggml"

struct Hyperparameters {
    std::int32_t vocabularySize = 51864;
    std::int32_t audioContext = 1500;
    std::int32_t audioState = 384;
    std::int32_t audioHeads = 6;
    std::int32_t audioLayers = 4;
    std::int32_t textContext = 448;
    std::int32_t textState = 384;
    std::int32_t textHeads = 6;
    std::int32_t textLayers = 4;
    std::int32_t melBands = 80;
    std::int32_t fileType = 1; // ggml's ftype: 0 f32, 1 f16, 7 q8_0, ...
};

// One tensor as the loader expects it: name, sizes (innermost first), ggml type and bytes.
struct TensorSpec {
    std::string name;
    int dimensions = 1;
    std::array<std::int64_t, 3> sizes{1, 1, 1};
    int type = 0;
    std::int64_t bytes = 0;
};

// The ggml type of the big matrices for a file type, if whisper.cpp supports it.
std::optional<int> weightType(std::int32_t fileType);

// Every tensor that a model with these hyperparameters holds, in the usual file order. Throws
// SpeechError when the hyperparameters cannot describe a model.
std::vector<TensorSpec> tensorLayout(const Hyperparameters& hyperparameters);

// Walks the whole file without loading the weights; throws SpeechError saying what is wrong
// (not a model, truncated, inconsistent). Returns the hyperparameters.
Hyperparameters checkModelFile(const QString& path);

// Bytes per element group and elements per group of a ggml type (for writers of test models).
std::int64_t typeSize(int type);
std::int64_t blockSize(int type);

} // namespace quillet::whisper
