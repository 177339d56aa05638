/*
 * Writes utterances as mono 16 kHz float WAV files through libsndfile. write() skips empty input,
 * freePath() picks a name not yet taken, and writeWav() reports a short write or a failed close,
 * so that write() can remove the file.
 */
#include "speech/RetainedAudio.h"

#include <QDir>
#include <QFile>

#include <sndfile.h>

namespace quillet::RetainedAudio {
namespace {

constexpr int kSampleRate = 16000;

QString freePath(const QString& folder, const QDateTime& time, Speaker who) {
    // The number goes before the extension: when stem.wav is taken, stem-2.wav is tried, then
    // stem-3.wav.
    const QString base = fileName(time, who).chopped(4); // without ".wav"
    QString path = QDir(folder).filePath(base + QStringLiteral(".wav"));
    for (int n = 2; QFile::exists(path); ++n)
        path = QDir(folder).filePath(QStringLiteral("%1-%2.wav").arg(base).arg(n));
    return path;
}

bool writeWav(const QString& path, std::span<const float> samples) {
    SF_INFO info{};
    info.samplerate = kSampleRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!file)
        return false;
    const auto count = static_cast<sf_count_t>(samples.size());
    // A short write counts as failure, but the file is still closed, and the close's result counts
    // too.
    const bool written = sf_writef_float(file, samples.data(), count) == count;
    return sf_close(file) == 0 && written;
}

} // namespace

QString fileName(const QDateTime& time, Speaker who) {
    // The time is converted to UTC first, so names do not depend on the local zone. The stamp has
    // whole seconds, which is why freePath may need a suffix.
    const QString stamp = time.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HHmmss"));
    return stamp + QStringLiteral("Z-") + speakerRawValue(who) + QStringLiteral(".wav");
}

QString write(const QString& folder, const QDateTime& time, Speaker who,
              std::span<const float> samples) {
    if (samples.empty())
        return {};
    const QString path = freePath(folder, time, who);
    if (!writeWav(path, samples)) {
        QFile::remove(path);
        return {};
    }
    return path;
}

} // namespace quillet::RetainedAudio
