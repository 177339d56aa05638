/*
 * Checks a whisper.cpp model file's structure before whisper.cpp loads the same path, and lists
 * the tensors that a set of hyperparameters implies. checkModelFile opens the file through Reader,
 * which refuses any read or skip past the end. It reads the magic and eleven hyperparameters, then
 * lets tensorLayout validate them and produce the expected tensors by name. It bounds and skips
 * the mel filter bank and the vocabulary, then matches every tensor header against that list by
 * name, sizes and byte count, consuming each name once. Any failure throws SpeechError naming the
 * file.
 */
#include "speech/whisper/WhisperModelFile.h"

#include "core/SafeFiles.h"
#include "speech/Recognizer.h"

#include <QFile>

#include <ggml.h>

#include <map>

namespace quillet::whisper {
namespace {

// Bounds far above any published Whisper model, low enough that a forged header cannot make
// the loader allocate without end.
constexpr std::int32_t kMaxVocabulary = 1 << 20;
constexpr std::int32_t kMinVocabulary = 51864; // the decoder's control tokens sit up to here
constexpr std::int32_t kMaxContext = 1 << 16;
constexpr std::int32_t kMaxState = 1 << 14;
constexpr std::int32_t kMaxLayers = 256;
constexpr std::int32_t kMaxMelBands = 1024;
constexpr std::int32_t kMaxFilterBins = 4096;
constexpr std::uint32_t kMaxTokenBytes = 1024;
constexpr std::int32_t kMaxNameBytes = 256;
// The remainder of a file type by this factor is the ggml file type; the thousands above it are
// dropped before weightType, so 2007 reads as 7, which is q8_0.
constexpr std::int32_t kQuantizationVersionFactor = 1000;

// Every structural failure goes through here. The message names only the fault; checkModelFile
// adds the path.
[[noreturn]] void fail(const QString& what) {
    throw SpeechError(QStringLiteral("not a usable whisper.cpp model: ") + what);
}

// Only sizes[0] must divide into blocks, since ggml blocks run along the first dimension.
void addTensor(std::vector<TensorSpec>& out, std::string name, int type,
               std::initializer_list<std::int64_t> sizes) {
    TensorSpec spec;
    spec.name = std::move(name);
    spec.type = type;
    spec.dimensions = static_cast<int>(sizes.size());
    std::int64_t elements = 1;
    int i = 0;
    for (std::int64_t size : sizes) {
        spec.sizes[std::size_t(i++)] = size;
        elements *= size;
    }
    if (spec.sizes[0] % blockSize(type) != 0)
        fail(QStringLiteral("tensor %1 does not divide into blocks of its type")
                 .arg(QString::fromStdString(spec.name)));
    // For a q8_0 tensor of 384 x 384: 147456 elements / 32 x 34 = 156672 bytes. An f32 tensor has
    // a block of 1 and 4 bytes per element.
    spec.bytes = elements / blockSize(type) * typeSize(type);
    out.push_back(std::move(spec));
}

// Rejects header values before any size derived from them is used. textState must equal audioState
// because tensorLayout builds both sides from one width.
void checkHyperparameters(const Hyperparameters& h) {
    const auto inRange = [](std::int32_t v, std::int32_t low, std::int32_t high) {
        return v >= low && v <= high;
    };
    if (!inRange(h.vocabularySize, kMinVocabulary, kMaxVocabulary))
        fail(QStringLiteral("vocabulary size %1").arg(h.vocabularySize));
    if (!inRange(h.audioContext, 1, kMaxContext) || !inRange(h.textContext, 8, kMaxContext))
        fail(QStringLiteral("context sizes %1/%2").arg(h.audioContext).arg(h.textContext));
    if (!inRange(h.audioState, 1, kMaxState) || h.textState != h.audioState)
        fail(QStringLiteral("state sizes %1/%2").arg(h.audioState).arg(h.textState));
    // Heads must divide the width: a width of 384 passes with 6 heads and fails with 5.
    if (!inRange(h.audioHeads, 1, h.audioState) || h.audioState % h.audioHeads != 0 ||
        !inRange(h.textHeads, 1, h.textState) || h.textState % h.textHeads != 0)
        fail(QStringLiteral("head counts %1/%2").arg(h.audioHeads).arg(h.textHeads));
    if (!inRange(h.audioLayers, 1, kMaxLayers) || !inRange(h.textLayers, 1, kMaxLayers))
        fail(QStringLiteral("layer counts %1/%2").arg(h.audioLayers).arg(h.textLayers));
    if (!inRange(h.melBands, 1, kMaxMelBands))
        fail(QStringLiteral("%1 mel bands").arg(h.melBands));
    // A negative type is refused before the remainder is taken, since in C++ the remainder keeps
    // the dividend's sign.
    if (h.fileType < 0 || !weightType(h.fileType % kQuantizationVersionFactor))
        fail(QStringLiteral("file type %1").arg(h.fileType));
}

// Sequential reads with every length checked against what the file still holds.
class Reader {
public:
    explicit Reader(const QString& path)
        : m_file(path) {
        // A regular file only: whisper.cpp gets the same path next, and a FIFO would hang it.
        if (const SafeFiles::Result opened = SafeFiles::openRegularFile(m_file); !opened.ok())
            throw SpeechError(
                QStringLiteral("cannot read the model file %1: %2").arg(path, opened.error));
        // The size is taken once; remaining() measures from it.
        m_size = m_file.size();
    }
    std::int64_t remaining() const { return m_size - m_file.pos(); }
    template <typename T> T read() {
        T value{};
        need(sizeof(T));
        if (m_file.read(reinterpret_cast<char*>(&value), sizeof(T)) != sizeof(T))
            fail(QStringLiteral("read error"));
        return value;
    }
    std::string readString(std::int64_t bytes) {
        need(bytes);
        const QByteArray data = m_file.read(bytes);
        if (data.size() != bytes)
            fail(QStringLiteral("read error"));
        return data.toStdString();
    }
    // Seeks without reading, after need() has proved the bytes are there.
    void skip(std::int64_t bytes) {
        need(bytes);
        m_file.seek(m_file.pos() + bytes);
    }

private:
    // Negative lengths fail here too, which catches signed header fields that were read as
    // negative.
    void need(std::int64_t bytes) {
        if (bytes < 0 || bytes > remaining())
            fail(QStringLiteral("the file is truncated"));
    }
    QFile m_file;
    std::int64_t m_size = 0;
};

// Declared here so that checkModelFile can call it; it is defined in the same unnamed namespace
// below.
Hyperparameters checkModelStructure(const QString& path);

} // namespace

// Bytes per block of a ggml type: 4 for f32, 34 for q8_0.
std::int64_t typeSize(int type) {
    return std::int64_t(ggml_type_size(ggml_type(type)));
}
// Elements per block: 1 for f32 and f16, 32 for q8_0.
std::int64_t blockSize(int type) {
    return std::int64_t(ggml_blck_size(ggml_type(type)));
}

// Maps a ggml file type to the tensor type of its weight matrices. Any file type not listed gives
// none, which checkHyperparameters reports.
std::optional<int> weightType(std::int32_t fileType) {
    switch (fileType) {
    case GGML_FTYPE_ALL_F32:
        return GGML_TYPE_F32;
    case GGML_FTYPE_MOSTLY_F16:
        return GGML_TYPE_F16;
    case GGML_FTYPE_MOSTLY_Q4_0:
        return GGML_TYPE_Q4_0;
    case GGML_FTYPE_MOSTLY_Q4_1:
        return GGML_TYPE_Q4_1;
    case GGML_FTYPE_MOSTLY_Q8_0:
        return GGML_TYPE_Q8_0;
    case GGML_FTYPE_MOSTLY_Q5_0:
        return GGML_TYPE_Q5_0;
    case GGML_FTYPE_MOSTLY_Q5_1:
        return GGML_TYPE_Q5_1;
    case GGML_FTYPE_MOSTLY_Q2_K:
        return GGML_TYPE_Q2_K;
    case GGML_FTYPE_MOSTLY_Q3_K:
        return GGML_TYPE_Q3_K;
    case GGML_FTYPE_MOSTLY_Q4_K:
        return GGML_TYPE_Q4_K;
    case GGML_FTYPE_MOSTLY_Q5_K:
        return GGML_TYPE_Q5_K;
    case GGML_FTYPE_MOSTLY_Q6_K:
        return GGML_TYPE_Q6_K;
    default:
        return std::nullopt;
    }
}

// Lists the tensors that a model with these hyperparameters holds, with their shapes and byte
// sizes. There are 11 fixed tensors, 15 per encoder block and 24 per decoder block, so one layer
// on each side gives 50.
std::vector<TensorSpec> tensorLayout(const Hyperparameters& h) {
    checkHyperparameters(h);
    // checkHyperparameters has already failed on any file type that weightType does not know, so
    // the optional holds a value here.
    const int w = *weightType(h.fileType % kQuantizationVersionFactor);
    // Convolution weights stay f16 unless the whole file is f32; biases, norms and positional
    // embeddings are always f32.
    const int conv = w == GGML_TYPE_F32 ? GGML_TYPE_F32 : GGML_TYPE_F16;
    const int f32 = GGML_TYPE_F32;
    const std::int64_t s = h.audioState;
    std::vector<TensorSpec> out;

    addTensor(out, "encoder.positional_embedding", f32, {s, h.audioContext});
    addTensor(out, "encoder.conv1.weight", conv, {3, h.melBands, s});
    addTensor(out, "encoder.conv1.bias", f32, {1, s});
    addTensor(out, "encoder.conv2.weight", conv, {3, s, s});
    addTensor(out, "encoder.conv2.bias", f32, {1, s});
    // One transformer block; decoder blocks add cross-attention after self-attention.
    const auto block = [&](const std::string& prefix, bool cross) {
        const auto attention = [&](const std::string& attn, const std::string& ln) {
            addTensor(out, prefix + ln + ".weight", f32, {s});
            addTensor(out, prefix + ln + ".bias", f32, {s});
            addTensor(out, prefix + attn + ".query.weight", w, {s, s});
            addTensor(out, prefix + attn + ".query.bias", f32, {s});
            // The key projection has no bias, so a file that carries one fails as an unexpected
            // tensor.
            addTensor(out, prefix + attn + ".key.weight", w, {s, s});
            addTensor(out, prefix + attn + ".value.weight", w, {s, s});
            addTensor(out, prefix + attn + ".value.bias", f32, {s});
            addTensor(out, prefix + attn + ".out.weight", w, {s, s});
            addTensor(out, prefix + attn + ".out.bias", f32, {s});
        };
        attention("attn", "attn_ln");
        if (cross)
            attention("cross_attn", "cross_attn_ln");
        addTensor(out, prefix + "mlp_ln.weight", f32, {s});
        addTensor(out, prefix + "mlp_ln.bias", f32, {s});
        // The MLP widens to 4 x s and then narrows back to s.
        addTensor(out, prefix + "mlp.0.weight", w, {s, 4 * s});
        addTensor(out, prefix + "mlp.0.bias", f32, {4 * s});
        addTensor(out, prefix + "mlp.2.weight", w, {4 * s, s});
        addTensor(out, prefix + "mlp.2.bias", f32, {s});
    };
    for (int i = 0; i < h.audioLayers; ++i)
        block("encoder.blocks." + std::to_string(i) + ".", false);
    addTensor(out, "encoder.ln_post.weight", f32, {s});
    addTensor(out, "encoder.ln_post.bias", f32, {s});

    addTensor(out, "decoder.positional_embedding", f32, {s, h.textContext});
    // The token embedding is stored in the weight type, so in a quantized file the width must
    // divide into that type's blocks.
    addTensor(out, "decoder.token_embedding.weight", w, {s, h.vocabularySize});
    for (int i = 0; i < h.textLayers; ++i)
        block("decoder.blocks." + std::to_string(i) + ".", true);
    addTensor(out, "decoder.ln.weight", f32, {s});
    addTensor(out, "decoder.ln.bias", f32, {s});
    return out;
}

Hyperparameters checkModelFile(const QString& path) {
    try {
        return checkModelStructure(path);
    } catch (const SpeechError& error) {
        // Which file it is matters as much as what is wrong with it.
        const QString description = error.description();
        // Reader's open failure already names the path, so that error is rethrown untouched.
        if (description.contains(path))
            throw;
        throw SpeechError(QStringLiteral("%1 (in %2)").arg(description, path));
    }
}

namespace {

Hyperparameters checkModelStructure(const QString& path) {
    Reader in(path);
    // A file under four bytes reports a wrong start rather than a truncation.
    if (in.remaining() < 4 || in.read<std::uint32_t>() != kModelMagic)
        fail(QStringLiteral("the file does not start like one"));
    Hyperparameters h;
    for (std::int32_t* field :
         {&h.vocabularySize, &h.audioContext, &h.audioState, &h.audioHeads, &h.audioLayers,
          &h.textContext, &h.textState, &h.textHeads, &h.textLayers, &h.melBands, &h.fileType})
        *field = in.read<std::int32_t>();
    std::map<std::string, TensorSpec> expected;
    // tensorLayout validates the header first, so a forged header throws before the map is filled
    // from its values.
    for (TensorSpec& spec : tensorLayout(h))
        expected.emplace(spec.name, std::move(spec));

    // The filter bank's dimensions are bounded on their own, which keeps the skip at most 1024 x
    // 4096 x 4 bytes, or 16 MiB.
    const auto melBands = in.read<std::int32_t>();
    const auto bins = in.read<std::int32_t>();
    if (melBands < 1 || melBands > kMaxMelBands || bins < 1 || bins > kMaxFilterBins)
        fail(QStringLiteral("mel filter bank of %1 x %2").arg(melBands).arg(bins));
    in.skip(std::int64_t(melBands) * bins * std::int64_t(sizeof(float)));

    const auto tokens = in.read<std::int32_t>();
    // More vocabulary entries than the header's vocabulary size are refused; fewer are accepted.
    if (tokens < 0 || tokens > h.vocabularySize)
        fail(QStringLiteral("%1 vocabulary entries").arg(tokens));
    for (std::int32_t i = 0; i < tokens; ++i) {
        const auto bytes = in.read<std::uint32_t>();
        if (bytes > kMaxTokenBytes)
            fail(QStringLiteral("vocabulary entry %1 of %2 bytes").arg(i).arg(bytes));
        in.skip(bytes);
    }

    std::size_t found = 0;
    // Every remaining byte must belong to a tensor: trailing bytes are read as a tensor header and
    // fail unless they form a valid one.
    while (in.remaining() > 0) {
        const auto dimensions = in.read<std::int32_t>();
        const auto nameBytes = in.read<std::int32_t>();
        const auto type = in.read<std::int32_t>();
        if (dimensions < 1 || dimensions > 3 || nameBytes < 1 || nameBytes > kMaxNameBytes ||
            type < 0 || type >= GGML_TYPE_COUNT || typeSize(type) <= 0 || blockSize(type) <= 0)
            fail(QStringLiteral("a damaged tensor header"));
        // Unused dimensions stay 1, so the comparison with the expected sizes covers all three.
        std::array<std::int64_t, 3> sizes{1, 1, 1};
        std::int64_t elements = 1;
        for (int d = 0; d < dimensions; ++d) {
            sizes[std::size_t(d)] = in.read<std::int32_t>();
            if (sizes[std::size_t(d)] < 1 || sizes[std::size_t(d)] > (1 << 24))
                fail(QStringLiteral("a damaged tensor header"));
            elements *= sizes[std::size_t(d)];
            // Checked at each step: three sizes of 2^24 would overflow the product.
            if (elements > INT32_MAX)
                fail(QStringLiteral("a damaged tensor header"));
        }
        const std::string name = in.readString(nameBytes);
        // Matched tensors are erased, so a second tensor with the same name is not found.
        const auto spec = expected.find(name);
        if (spec == expected.end())
            fail(QStringLiteral("unexpected or repeated tensor %1")
                     .arg(QString::fromStdString(name)));
        // The loader reads the size it expects, after checking that the file's type agrees.
        if (sizes != spec->second.sizes ||
            elements * typeSize(type) / blockSize(spec->second.type) != spec->second.bytes)
            fail(QStringLiteral("tensor %1 has the wrong shape").arg(QString::fromStdString(name)));
        // The data length comes from the expected spec, not from the file. For a q8_0 tensor of
        // 384 x 384 that is 156672 bytes; a header claiming f16 computes 147456 x 2 / 32 = 9216
        // and has already failed above.
        in.skip(spec->second.bytes);
        expected.erase(spec);
        ++found;
    }
    // Any name still in the map was never seen; with 48 of 50 found, for instance, the message
    // gives both counts.
    if (!expected.empty())
        fail(QStringLiteral("the file is truncated (%1 of %2 tensors)")
                 .arg(found)
                 .arg(found + expected.size()));
    return h;
}

} // namespace

} // namespace quillet::whisper
