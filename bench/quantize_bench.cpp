// Time to make the 8-bit model of an unquantized one, as happens once after the download of an
// English-only model, on random-weight models of the real dimensions of tiny.en, base.en and
// small.en. The source is written first and read back once before timing, so it comes from the
// page cache as a fresh download would. Set against the download's time, this is what the share
// of the progress bar given to quantizing should reflect.
//
//   bench_quantize [tiny.en] [base.en] [small.en]     (all three without arguments)
#include "RandomWhisperModel.h"

#include "speech/whisper/WhisperQuantizer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>

using namespace quillet;

namespace {

whisper::Hyperparameters smallEn() {
    whisper::Hyperparameters h;
    h.audioState = h.textState = 768;
    h.audioHeads = h.textHeads = 12;
    h.audioLayers = h.textLayers = 12;
    return h;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const struct {
        const char* name;
        whisper::Hyperparameters hyperparameters;
    } cases[] = {{"tiny.en", test::RandomWhisperModel::tinyEn()},
                 {"base.en", test::RandomWhisperModel::baseEn()},
                 {"small.en", smallEn()}};
    QStringList wanted = app.arguments().mid(1);
    QTemporaryDir folder;
    std::printf("%-10s %10s %10s %10s\n", "model", "f16 MiB", "q8_0 MiB", "seconds");
    for (const auto& c : cases) {
        if (!wanted.isEmpty() && !wanted.contains(QLatin1String(c.name)))
            continue;
        const QString source = folder.filePath(QStringLiteral("f16.bin"));
        const QString target = folder.filePath(QStringLiteral("q8_0.bin"));
        if (!test::RandomWhisperModel::write(source, c.hyperparameters)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(source));
            return 1;
        }
        {
            QFile warm(source);
            if (warm.open(QIODevice::ReadOnly))
                while (!warm.read(1 << 22).isEmpty()) {
                }
        }
        QElapsedTimer clock;
        clock.start();
        try {
            whisper::quantizeToQ8(source, target);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "%s: %s\n", c.name, error.what());
            return 1;
        }
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        std::printf("%-10s %10.1f %10.1f %10.2f\n", c.name,
                    double(QFileInfo(source).size()) / (1 << 20),
                    double(QFileInfo(target).size()) / (1 << 20), seconds);
        QFile::remove(source);
        QFile::remove(target);
    }
    return 0;
}
