/*
 * Writes whisper.cpp-format model files filled with deterministic random weights, so loaders and
 * decoders can be tested without a real model. write lays the file out in order: a magic number
 * and the hyperparameter fields, a mel filter bank, a vocabulary of placeholder tokens, then every
 * tensor in the order tensorLayout gives for those hyperparameters. One Random seeded by the
 * caller feeds the filter bank and all tensors, so the same seed and hyperparameters give the same
 * bytes. Writer buffers the output and tracks whether every write succeeded, which write returns
 * as its result.
 */
#include "RandomWhisperModel.h"

#include <QFile>

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

namespace quillet::test::RandomWhisperModel {
namespace {

constexpr int kTypeF32 = 0;
constexpr int kTypeF16 = 1;
constexpr int kTypeQ8_0 = 8;
constexpr std::int32_t kTextTokens = 50256; // the control tokens after these come from the loader
constexpr std::int32_t kFilterBins = 201;

class Random {
public:
    // Mixes the seed into the starting state; the shifts in next are a 32-bit xorshift step, which
    // would stay at zero forever from a zero state.
    explicit Random(std::uint32_t seed)
        : m_state(seed * 2654435761u + 1u) {}
    std::uint32_t next() {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 17;
        m_state ^= m_state << 5;
        return m_state;
    }
    float uniform(float scale) {
        // Takes the top 24 bits as a fraction in [0, 1), maps it to [-1, 1) and scales it; a draw
        // whose top 24 bits equal 2^23 gives 0.5, hence 0.0.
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
    // Moves the exponent from the float bias of 127 to the half bias of 15 and keeps the top 10
    // mantissa bits by truncation: 1.0f has half exponent 15 and mantissa 0, giving 0x3C00.
    const int exponent = int((bits >> 23) & 0xff) - 127 + 15;
    if (exponent <= 0)
        return std::uint16_t(sign); // tiny values become zero
    const std::uint32_t mantissa = (bits >> 13) & 0x3ffu;
    return std::uint16_t(sign | (std::uint32_t(exponent) << 10) | mantissa);
}

class Writer {
public:
    explicit Writer(const QString& path)
        : m_file(path) {
        // If the file fails to open, m_ok starts false and every flush discards its buffer without
        // writing, so finish reports the failure.
        m_ok = m_file.open(QIODevice::WriteOnly);
    }
    template <typename T> void put(T value) { append(&value, sizeof value); }
    void append(const void* data, std::size_t bytes) {
        m_buffer.append(static_cast<const char*>(data), qsizetype(bytes));
        // Output gathers in memory and is written once it passes 4 MiB, so large tensors do not
        // become one write per value.
        if (m_buffer.size() > (1 << 22))
            flush();
    }
    bool finish() {
        flush();
        m_file.close();
        return m_ok;
    }

private:
    void flush() {
        if (m_ok && m_file.write(m_buffer) != m_buffer.size())
            m_ok = false;
        m_buffer.clear();
    }
    QFile m_file;
    QByteArray m_buffer;
    bool m_ok = false;
};

bool endsWith(const std::string& text, const char* suffix) {
    const std::size_t n = std::strlen(suffix);
    return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

void writeTensor(Writer& out, const whisper::TensorSpec& spec, Random& random) {
    // Each tensor header is the dimension count, name length and type, then one size per dimension
    // and the name bytes without a terminator; the element data follows.
    out.put<std::int32_t>(spec.dimensions);
    out.put<std::int32_t>(std::int32_t(spec.name.size()));
    out.put<std::int32_t>(spec.type);
    for (int d = 0; d < spec.dimensions; ++d)
        out.put<std::int32_t>(std::int32_t(spec.sizes[std::size_t(d)]));
    out.append(spec.name.data(), spec.name.size());

    const std::int64_t elements = spec.sizes[0] * spec.sizes[1] * spec.sizes[2];
    const bool isNormScale =
        endsWith(spec.name, "ln.weight") || endsWith(spec.name, "ln_post.weight");
    const bool isBias = endsWith(spec.name, ".bias");
    // Weights small enough that activations stay finite through every layer.
    const float scale = 0.5f / std::sqrt(float(spec.sizes[0]));
    // Layer norm scales are all 1 and biases all 0; other weights are uniform within 0.5 / sqrt of
    // the first size, so a first size of 64 gives values in [-0.0625, 0.0625).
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
    case kTypeQ8_0: { // blocks of 32: a half-precision scale, then 32 signed bytes
        char block[34];
        // Quantised tensors skip the norm and bias rules: each 32 elements become a 34-byte block
        // of the half-precision scale / 127 and 32 random bytes from -127 to 127, and a count that
        // is not a multiple of 32 still gets a whole final block.
        for (std::int64_t i = 0; i < elements; i += 32) {
            const std::uint16_t d = toHalf(scale / 127.0f);
            std::memcpy(block, &d, 2);
            for (int j = 0; j < 32; ++j)
                block[2 + j] = char(std::int8_t(int(random.next() % 255u) - 127));
            out.append(block, sizeof block);
        }
        break;
    }
    default:
        throw std::invalid_argument("random models are written in f32, f16 or q8_0 only");
    }
}

} // namespace

whisper::Hyperparameters tiny() {
    whisper::Hyperparameters h;
    h.audioState = h.textState = 64;
    h.audioHeads = h.textHeads = 2;
    h.audioLayers = h.textLayers = 1;
    h.textContext = 64;
    return h;
}

whisper::Hyperparameters tinyEn() {
    return whisper::Hyperparameters{};
}

whisper::Hyperparameters baseEn() {
    whisper::Hyperparameters h;
    h.audioState = h.textState = 512;
    h.audioHeads = h.textHeads = 8;
    h.audioLayers = h.textLayers = 6;
    return h;
}

whisper::Hyperparameters largeV3Turbo() {
    whisper::Hyperparameters h;
    h.vocabularySize = 51866;
    h.audioState = h.textState = 1280;
    h.audioHeads = h.textHeads = 20;
    h.audioLayers = 32;
    h.textLayers = 4;
    h.melBands = 128;
    return h;
}

bool write(const QString& path, const whisper::Hyperparameters& h, std::uint32_t seed) {
    const std::vector<whisper::TensorSpec> layout = whisper::tensorLayout(h);
    Random random(seed);
    Writer out(path);
    out.put<std::uint32_t>(whisper::kModelMagic);
    for (std::int32_t field :
         {h.vocabularySize, h.audioContext, h.audioState, h.audioHeads, h.audioLayers,
          h.textContext, h.textState, h.textHeads, h.textLayers, h.melBands, h.fileType})
        out.put<std::int32_t>(field);

    out.put<std::int32_t>(h.melBands);
    out.put<std::int32_t>(kFilterBins);
    // The filter bank is melBands rows of 201 small non-negative values; largeV3Turbo's 128 bands
    // give 25728 floats.
    for (std::int32_t i = 0; i < h.melBands * kFilterBins; ++i)
        out.put<float>(std::abs(random.uniform(0.01f)));

    out.put<std::int32_t>(kTextTokens);
    for (std::int32_t i = 0; i < kTextTokens; ++i) {
        // Token 220 is the space that blank suppression looks up; the others read as words.
        const std::string token = i == 220 ? std::string(" ") : " w" + std::to_string(i);
        // Each token is a 32-bit length then its bytes, so token 5 is written as length 3 followed
        // by " w5".
        out.put<std::uint32_t>(std::uint32_t(token.size()));
        out.append(token.data(), token.size());
    }
    for (const whisper::TensorSpec& spec : layout)
        writeTensor(out, spec, random);
    return out.finish();
}

} // namespace quillet::test::RandomWhisperModel
