#include "speech/whisper/WhisperBackend.h"

#include "speech/ModelCatalog.h"
#include "speech/whisper/WhisperModelFile.h"
#include "speech/whisper/WhisperQuantizer.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace quillet::whisper {

QString WhisperBackend::download(const ModelRequest& request, const Progress& progress) {
    const auto check = [](const QString& file) { checkModelFile(file); };
    const std::optional<QString> quantized = ModelCatalog::quantizedFileName(request.model);
    if (!quantized)
        return m_downloader.download(request, progress, check);

    // One bar for both steps. Making the 8-bit file reads and writes the model once on the
    // local disk, a few seconds even for small.en, against the minutes its download takes: the
    // download fills the bar to kDownloadShare, quantizing the rest.
    const auto report = [&progress](double fraction) {
        if (progress)
            progress(fraction);
    };
    // The room the 8-bit file takes beside the download, as the catalog gives it.
    const qint64 quantizedBytes = ModelCatalog::find(request.model)->bytes;
    QuantizeHooks hooks;
    hooks.progress = [&report](double fraction) {
        report(std::min(0.999, kDownloadShare + (1.0 - kDownloadShare) * fraction));
    };
    hooks.cancelled = [&request] {
        return request.cancellation && request.cancellation->cancelled();
    };
    return m_downloader.download(
        request,
        [&report](double fraction) { report(fraction >= 1.0 ? 1.0 : fraction * kDownloadShare); },
        check,
        {[&](const QString& file, const QString& folder) {
             quantizeToQ8(file, QDir(folder).filePath(*quantized), hooks);
         },
         quantizedBytes});
}

QString WhisperBackend::modelFile(const QString& modelPath) {
    const QFileInfo info(modelPath);
    if (!info.isDir())
        return modelPath;
    const QStringList files =
        QDir(modelPath).entryList({QStringLiteral("*.bin")}, QDir::Files, QDir::Name);
    if (files.isEmpty())
        throw SpeechError(QStringLiteral("no model file in %1").arg(modelPath));
    for (const QString& identifier : ModelCatalog::identifiers()) {
        if (!info.fileName().endsWith(identifier))
            continue;
        for (const std::optional<QString>& name :
             {ModelCatalog::quantizedFileName(identifier), ModelCatalog::fileName(identifier)})
            if (name && files.contains(*name))
                return QDir(modelPath).filePath(*name);
    }
    return QDir(modelPath).filePath(files.first());
}

std::unique_ptr<Recognizer> WhisperBackend::create(const QString& modelPath) {
    return std::make_unique<WhisperRecognizer>(modelFile(modelPath), m_tuning);
}

} // namespace quillet::whisper
