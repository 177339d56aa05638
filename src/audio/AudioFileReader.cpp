#include "audio/AudioFileReader.h"

#include "audio/VADGate.h"

#include <QFile>

#include <sndfile.h>
#include <soxr.h>

#include <algorithm>

namespace quillet {

namespace {
constexpr double kRate = VADGate::kSampleRate;
} // namespace

std::optional<std::vector<float>> readAudioFile(const QString& path, QString& error) {
    SF_INFO info{};
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (!file) {
        error =
            QStringLiteral("cannot read %1: %2").arg(path, QString::fromUtf8(sf_strerror(nullptr)));
        return std::nullopt;
    }
    std::vector<float> interleaved;
    std::vector<float> block(std::size_t(4096) * std::size_t(std::max(1, info.channels)));
    for (;;) {
        const sf_count_t frames = sf_readf_float(file, block.data(), 4096);
        if (frames <= 0)
            break;
        interleaved.insert(interleaved.end(), block.begin(),
                           block.begin() + std::ptrdiff_t(frames * info.channels));
    }
    const bool failed = sf_error(file) != SF_ERR_NO_ERROR;
    sf_close(file);
    if (failed || info.channels < 1 || info.samplerate < 1) {
        error = QStringLiteral("cannot decode %1").arg(path);
        return std::nullopt;
    }
    const auto channels = std::size_t(info.channels);
    std::vector<float> mono(interleaved.size() / channels);
    for (std::size_t i = 0; i < mono.size(); ++i) {
        float sum = 0.0f;
        for (std::size_t c = 0; c < channels; ++c)
            sum += interleaved[i * channels + c];
        mono[i] = sum / float(channels);
    }
    if (info.samplerate == int(kRate) || mono.empty())
        return mono;

    std::vector<float> out(std::size_t(double(mono.size()) * kRate / info.samplerate) + 16);
    std::size_t written = 0;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    if (soxr_oneshot(info.samplerate, kRate, 1, mono.data(), mono.size(), nullptr, out.data(),
                     out.size(), &written, &io, &quality, nullptr)) {
        error = QStringLiteral("cannot resample %1").arg(path);
        return std::nullopt;
    }
    out.resize(written);
    return out;
}

} // namespace quillet
