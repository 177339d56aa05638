/*
 * Builds whisper.cpp model files in memory with pseudo-random weights for given hyperparameters.
 * bytes writes the magic and header fields, a mel filter bank, a vocabulary, then every tensor
 * that tensorLayout lists, in the order those lists give. That is the same field order that
 * checkModelStructure reads back. One seeded Random fills a byte pool, the filter bank and the f32
 * and f16 weights, so equal hyperparameters and content give equal bytes. q8_0 tensors copy
 * 32-byte runs from that pool instead of drawing each weight. The named factories give the
 * hyperparameters of catalog models, and write saves the bytes to a path.
 */
#include "speech/whisper/SyntheticModel.h"

#include "speech/ModelCatalog.h"
#include "speech/Recognizer.h"

#include <QFile>

#include <array>
#include <cmath>
#include <cstring>
#include <string>

namespace quillet::whisper::SyntheticModel {
namespace {

// Tensor type numbers as tensorLayout puts them in each TensorSpec; writeTensor handles only these
// three. kFileTypeQ8_0 is the header's file type, for which tensorLayout gives q8_0 weight
// matrices, f16 convolutions, and f32 biases, norms and positional embeddings.
constexpr int kTypeF32 = 0;
constexpr int kTypeF16 = 1;
constexpr int kTypeQ8_0 = 8;
constexpr std::int32_t kFileTypeQ8_0 = 7;
// The vocabulary written holds fewer entries than the header's vocabulary size;
// checkModelStructure accepts any count up to that size.
constexpr std::int32_t kTextTokens = 50256; // the control tokens after these come from the loader
constexpr std::int32_t kFilterBins = 201;
// Size of the pool that q8_0 blocks are copied from; a block may start anywhere in its first
// kPoolBytes - 32 bytes.
constexpr std::size_t kPoolBytes = 1 << 16;

class Random {
public:
    // The +1 gives seed 0 the state 1 rather than 0, a state the shifts could never leave.
    explicit Random(std::uint32_t seed)
        : m_state(seed * 2654435761u + 1u) {}
    // One xorshift step: three shift-and-xor rounds on the 32-bit state.
    std::uint32_t next() {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 17;
        m_state ^= m_state << 5;
        return m_state;
    }
    // The top 24 bits are scaled to [0, 1) and then mapped to [-scale, scale). For instance, 2^23
    // gives 0.5, which maps to 0.
    float uniform(float scale) {
        return (float(next() >> 8) / float(1u << 24) * 2.0f - 1.0f) * scale;
    }

private:
    std::uint32_t m_state;
};

// IEEE half precision of a float in the normal range (random weights stay there).
std::uint16_t toHalf(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const std::uint32_t sign = (bits >> 16) & 0x8000u;
    // Rebiases the exponent from float's offset of 127 to half's 15. For 1.0f (0x3f800000) the
    // exponent 127 becomes 15, and with a zero mantissa the result is 0x3c00.
    const int exponent = int((bits >> 23) & 0xff) - 127 + 15;
    if (exponent <= 0)
        return std::uint16_t(sign); // tiny values become zero
    // Keeps the top 10 of float's 23 mantissa bits and drops the low 13.
    const std::uint32_t mantissa = (bits >> 13) & 0x3ffu;
    return std::uint16_t(sign | (std::uint32_t(exponent) << 10) | mantissa);
}

class Writer {
public:
    // Reserving the estimate up front spares the repeated growth of a buffer that holds a whole
    // model.
    explicit Writer(qsizetype expected) { m_bytes.reserve(expected); }
    template <typename T> void put(T value) { append(&value, sizeof value); }
    void append(const void* data, std::size_t size) {
        m_bytes.append(static_cast<const char*>(data), qsizetype(size));
    }
    // Moves the bytes out; the writer is left empty.
    QByteArray take() { return std::move(m_bytes); }

private:
    QByteArray m_bytes;
};

bool endsWith(const std::string& text, const char* suffix) {
    const std::size_t n = std::strlen(suffix);
    return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

// Writes the header in the order checkModelStructure reads it: dimension count, name length, type,
// the sizes, the name, then the data.
void writeTensor(Writer& out, const TensorSpec& spec, Random& random, const QByteArray& pool) {
    out.put<std::int32_t>(spec.dimensions);
    out.put<std::int32_t>(std::int32_t(spec.name.size()));
    out.put<std::int32_t>(spec.type);
    for (int d = 0; d < spec.dimensions; ++d)
        out.put<std::int32_t>(std::int32_t(spec.sizes[std::size_t(d)]));
    out.append(spec.name.data(), spec.name.size());

    const std::int64_t elements = spec.sizes[0] * spec.sizes[1] * spec.sizes[2];
    // Layer norm scales are 1 and biases are 0, so only the matrices are random. The suffixes
    // match attn_ln, cross_attn_ln, mlp_ln, decoder.ln and encoder.ln_post.
    const bool isNormScale =
        endsWith(spec.name, "ln.weight") || endsWith(spec.name, "ln_post.weight");
    const bool isBias = endsWith(spec.name, ".bias");
    // Weights small enough that activations stay finite through every layer.
    const float scale = 0.5f / std::sqrt(float(spec.sizes[0]));
    // With sizes[0] of 64, the scale is 0.5 / 8 = 0.0625.
    const auto value = [&] { return isNormScale ? 1.0f : isBias ? 0.0f : random.uniform(scale); };
    switch (spec.type) {
    case kTypeF32:
        for (std::int64_t i = 0; i < elements; ++i)
            out.put<float>(value());
        break;
    case kTypeF16:
        for (std::int64_t i = 0; i < elements; ++i)
            out.put<std::uint16_t>(toHalf(value()));
        break;
    case kTypeQ8_0: {
        // Blocks of 32: a half-precision scale, then 32 signed bytes, taken from a pool of
        // random bytes at random places. The big models hold hundreds of millions of weights;
        // drawing each would cost more than the decode that is to be timed.
        const std::uint16_t d = toHalf(scale / 127.0f);
        char block[34];
        std::memcpy(block, &d, 2);
        // addTensor has checked that sizes[0] divides into blocks of 32, so the element count is a
        // whole number of blocks.
        for (std::int64_t i = 0; i < elements; i += 32) {
            // The modulus keeps the 32-byte copy inside the pool.
            std::memcpy(block + 2, pool.constData() + random.next() % (kPoolBytes - 32), 32);
            out.append(block, sizeof block);
        }
        break;
    }
    default:
        throw SpeechError(QStringLiteral("synthetic models have f32, f16 or q8_0 weights only"));
    }
}

} // namespace

// Fields not set here keep the Hyperparameters defaults.
Hyperparameters tiny() {
    Hyperparameters h;
    h.audioState = h.textState = 64;
    h.audioHeads = h.textHeads = 2;
    h.audioLayers = h.textLayers = 1;
    h.textContext = 64;
    return h;
}

// Only the file type is changed from the defaults.
Hyperparameters tinyEn() {
    Hyperparameters h;
    h.fileType = kFileTypeQ8_0;
    return h;
}

namespace {

// A larger model of tiny.en's family: the same width, head count and depth on both sides.
Hyperparameters widerEn(std::int32_t state, std::int32_t heads, std::int32_t layers) {
    Hyperparameters h = tinyEn();
    h.audioState = h.textState = state;
    h.audioHeads = h.textHeads = heads;
    h.audioLayers = h.textLayers = layers;
    return h;
}

} // namespace

Hyperparameters baseEn() {
    return widerEn(512, 8, 6);
}

Hyperparameters smallEn() {
    return widerEn(768, 12, 12);
}

// Wide and deep on the audio side, but with four text layers, 128 mel bands and a larger
// vocabulary.
Hyperparameters largeV3Turbo() {
    Hyperparameters h = widerEn(1280, 20, 32);
    h.vocabularySize = 51866;
    h.textLayers = 4;
    h.melBands = 128;
    return h;
}

// Any identifier other than these four gives std::nullopt.
std::optional<Hyperparameters> dimensionsOf(const QString& identifier) {
    if (identifier == QLatin1String("openai_whisper-tiny.en"))
        return tinyEn();
    if (identifier == QLatin1String("openai_whisper-base.en"))
        return baseEn();
    if (identifier == QLatin1String("openai_whisper-small.en"))
        return smallEn();
    if (identifier == QLatin1String(ModelCatalog::kDefaultModel))
        return largeV3Turbo();
    return std::nullopt;
}

QByteArray bytes(const Hyperparameters& h, const Content& content) {
    // tensorLayout checks the hyperparameters first, so a set that describes no model throws
    // before anything is allocated.
    const std::vector<TensorSpec> layout = tensorLayout(h);
    qsizetype expected = 1 << 20; // header, filters and vocabulary
    for (const TensorSpec& spec : layout)
        expected += qsizetype(spec.bytes) + 64 + qsizetype(spec.name.size());
    Random random(content.seed);
    // The pool is drawn before the filter bank and the weights, so one seed fixes every byte of
    // the result.
    QByteArray pool(qsizetype(kPoolBytes), Qt::Uninitialized);
    for (char& byte : pool)
        byte = char(std::int8_t(int(random.next() % 255u) - 127));

    Writer out(expected);
    // The magic, then the eleven fields in the order checkModelStructure reads them.
    out.put<std::uint32_t>(kModelMagic);
    for (std::int32_t field :
         {h.vocabularySize, h.audioContext, h.audioState, h.audioHeads, h.audioLayers,
          h.textContext, h.textState, h.textHeads, h.textLayers, h.melBands, h.fileType})
        out.put<std::int32_t>(field);

    // The filter bank's own dimensions, followed by melBands x 201 small non-negative floats.
    out.put<std::int32_t>(h.melBands);
    out.put<std::int32_t>(kFilterBins);
    for (std::int32_t i = 0; i < h.melBands * kFilterBins; ++i)
        out.put<float>(std::abs(random.uniform(0.01f)));

    // With a word set, every entry except 220 becomes a space followed by that word.
    const std::string every = content.everyToken.isEmpty()
                                  ? std::string()
                                  : QStringLiteral(" %1").arg(content.everyToken).toStdString();
    out.put<std::int32_t>(kTextTokens);
    for (std::int32_t i = 0; i < kTextTokens; ++i) {
        // Token 220 is the space that blank suppression looks up; the others read as words.
        const std::string token = i == 220         ? std::string(" ")
                                  : !every.empty() ? every
                                                   : " w" + std::to_string(i);
        out.put<std::uint32_t>(std::uint32_t(token.size()));
        out.append(token.data(), token.size());
    }
    for (const TensorSpec& spec : layout)
        writeTensor(out, spec, random, pool);
    return out.take();
}

// Returns false when the open fails, when the write is short, or when closing reports an error.
bool write(const QString& path, const Hyperparameters& hyperparameters, const Content& content) {
    const QByteArray data = bytes(hyperparameters, content);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const bool written = file.write(data) == data.size();
    file.close();
    return written && file.error() == QFileDevice::NoError;
}

} // namespace quillet::whisper::SyntheticModel
