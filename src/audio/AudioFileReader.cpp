#include "audio/AudioFileReader.h"

#include "audio/VADGate.h"
#include "core/SafeFiles.h"

#include <sndfile.h>
#include <soxr.h>

#include <memory>

#include <unistd.h>

namespace quillet {
namespace {

constexpr double kRate = VADGate::kSampleRate;
constexpr sf_count_t kBlockFrames = 4096;

struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0)
            ::close(fd);
    }
};
struct SndfileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};
struct SoxrDeleter {
    void operator()(soxr* resampler) const { soxr_delete(resampler); }
};

// Collects 16 kHz samples, resampling from the file's rate block by block, up to the limit.
class Resampled {
public:
    explicit Resampled(int rate)
        : m_ratio(kRate / rate) {
        if (rate == int(kRate))
            return;
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        soxr_error_t error = nullptr;
        m_resampler.reset(soxr_create(rate, kRate, 1, &error, &io, &quality, nullptr));
        m_failed = error != nullptr || !m_resampler;
    }
    bool failed() const { return m_failed; }
    bool tooLong() const { return double(m_out.size()) > kMaxAudioFileSeconds * kRate; }

    // `input` empty: the end, flushing what the resampler holds.
    void add(const float* input, std::size_t count) {
        if (!m_resampler) {
            m_out.insert(m_out.end(), input, input + count);
            return;
        }
        std::vector<float> block(std::size_t(double(count) * m_ratio) + 256);
        for (;;) {
            std::size_t used = 0;
            std::size_t made = 0;
            if (soxr_process(m_resampler.get(), count ? input : nullptr, count, &used, block.data(),
                             block.size(), &made)) {
                m_failed = true;
                return;
            }
            m_out.insert(m_out.end(), block.begin(), block.begin() + std::ptrdiff_t(made));
            if (used > 0) {
                input += used;
                count -= used;
            }
            // Input left over, or (at the end) a full buffer: there is more to fetch.
            if (count == 0 && (input != nullptr || made < block.size()))
                return;
            if (tooLong())
                return;
        }
    }
    void finish() {
        if (m_resampler) {
            const float* none = nullptr;
            add(none, 0);
        }
    }
    std::vector<float> take() { return std::move(m_out); }

private:
    double m_ratio;
    std::unique_ptr<soxr, SoxrDeleter> m_resampler;
    bool m_failed = false;
    std::vector<float> m_out;
};

} // namespace

std::optional<std::vector<float>> readAudioFile(const QString& path, QString& error) {
    const auto fail = [&](const QString& why) {
        error = QStringLiteral("cannot read %1: %2").arg(path, why);
        return std::nullopt;
    };
    // Only a regular file: a FIFO would block the reader, a device feed it endlessly.
    Descriptor descriptor;
    if (const SafeFiles::Result opened = SafeFiles::openRegularDescriptor(path, descriptor.fd);
        !opened.ok())
        return fail(opened.error);
    SF_INFO info{};
    // Declared after the descriptor, so closed before it.
    std::unique_ptr<SNDFILE, SndfileCloser> file(
        sf_open_fd(descriptor.fd, SFM_READ, &info, SF_FALSE));
    if (!file)
        return fail(QString::fromUtf8(sf_strerror(nullptr)));
    // A header can declare anything; the rates a recording has are a small range, and a rate
    // of 1 Hz would be stretched 16,000 times in memory.
    if (info.samplerate < kMinAudioFileRate || info.samplerate > kMaxAudioFileRate)
        return fail(QStringLiteral("a sample rate of %1 Hz is not one a microphone or a recording "
                                   "has (%2 to %3 Hz)")
                        .arg(info.samplerate)
                        .arg(kMinAudioFileRate)
                        .arg(kMaxAudioFileRate));
    if (info.channels < 1 || info.channels > kMaxAudioFileChannels)
        return fail(QStringLiteral("%1 channels (at most %2 are read)")
                        .arg(info.channels)
                        .arg(kMaxAudioFileChannels));
    const QString tooLong = QStringLiteral("longer than %1 hours").arg(kMaxAudioFileSeconds / 3600);
    if (info.frames > 0 && double(info.frames) / info.samplerate > kMaxAudioFileSeconds)
        return fail(tooLong);

    const auto channels = std::size_t(info.channels);
    std::vector<float> interleaved(std::size_t(kBlockFrames) * channels);
    std::vector<float> mono(kBlockFrames);
    Resampled out(info.samplerate);
    for (;;) {
        const sf_count_t frames = sf_readf_float(file.get(), interleaved.data(), kBlockFrames);
        if (frames <= 0)
            break;
        for (std::size_t i = 0; i < std::size_t(frames); ++i) {
            float sum = 0.0f;
            for (std::size_t c = 0; c < channels; ++c)
                sum += interleaved[i * channels + c];
            mono[i] = sum / float(channels);
        }
        out.add(mono.data(), std::size_t(frames));
        if (out.failed())
            return fail(QStringLiteral("the audio cannot be resampled"));
        // The declared length may be wrong; what was read counts.
        if (out.tooLong())
            return fail(tooLong);
    }
    if (sf_error(file.get()) != SF_ERR_NO_ERROR)
        return fail(QString::fromUtf8(sf_strerror(file.get())));
    out.finish();
    if (out.failed())
        return fail(QStringLiteral("the audio cannot be resampled"));
    return out.take();
}

} // namespace quillet
