/*
 * Synthesizes test speech by running the flite command-line tool into a WAV file, reads the file
 * back through libsndfile as 16 kHz mono float samples, and finds where the audible sound ends.
 * speak returns an error message, or nothing on success.
 */
#include "FliteVoice.h"

#include <QFile>
#include <QProcess>

#include <sndfile.h>

#include <algorithm>
#include <cmath>

namespace quillet::test::FliteVoice {

std::optional<QString> speak(const QString& text, const QString& path, const QString& voice) {
    QProcess flite;
    flite.start(QStringLiteral("flite"), {QStringLiteral("-voice"), voice, QStringLiteral("-t"),
                                          text, QStringLiteral("-o"), path});
    // Waits at most 30 seconds.
    if (!flite.waitForFinished(30000))
        return QStringLiteral("flite did not run: ") + flite.errorString();
    if (flite.exitStatus() != QProcess::NormalExit || flite.exitCode() != 0)
        return QStringLiteral("flite failed: ") +
               QString::fromLocal8Bit(flite.readAllStandardError());
    return std::nullopt;
}

std::vector<float> samples16k(const QString& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (!file)
        return {};
    std::vector<float> samples;
    // Any other format, or a file that cannot be opened, gives an empty vector.
    if (info.samplerate == 16000 && info.channels == 1 && info.frames > 0) {
        samples.resize(static_cast<std::size_t>(info.frames));
        // Shrinks the vector to the frames actually read.
        samples.resize(static_cast<std::size_t>(sf_readf_float(file, samples.data(), info.frames)));
    }
    sf_close(file);
    return samples;
}

double lastAudibleSecond(const std::vector<float>& samples16k) {
    const auto last = std::find_if(samples16k.rbegin(), samples16k.rend(),
                                   [](float sample) { return std::abs(sample) > 0.01f; });
    // The last sample above 0.01 in magnitude; its index over 16000 gives seconds, e.g. index
    // 32000 is 2.0 s. All-quiet input gives 0.
    return last == samples16k.rend() ? 0.0 : double(samples16k.rend() - last - 1) / 16000;
}

} // namespace quillet::test::FliteVoice
