#include "speech/whisper/WhisperBackend.h"

#include "speech/whisper/WhisperModelFile.h"

#include <QDir>
#include <QFileInfo>

namespace quillet::whisper {

QString WhisperBackend::download(const ModelRequest& request, const Progress& progress) {
    return m_downloader.download(request, progress,
                                 [](const QString& file) { checkModelFile(file); });
}

QString WhisperBackend::modelFile(const QString& modelPath) {
    const QFileInfo info(modelPath);
    if (!info.isDir())
        return modelPath;
    const QStringList files =
        QDir(modelPath).entryList({QStringLiteral("*.bin")}, QDir::Files, QDir::Name);
    if (files.isEmpty())
        throw SpeechError(QStringLiteral("no model file in %1").arg(modelPath));
    return QDir(modelPath).filePath(files.first());
}

std::unique_ptr<Recognizer> WhisperBackend::create(const QString& modelPath) {
    return std::make_unique<WhisperRecognizer>(modelFile(modelPath), m_tuning);
}

} // namespace quillet::whisper
