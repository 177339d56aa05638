/*
 * Presents the system-installed PocketSphinx model as a provider. Download only checks the
 * build-time folder and reports completion, and create opens a recognizer on that folder.
 */
#include "speech/pocketsphinx/PocketSphinxBackend.h"

#include "speech/pocketsphinx/PocketSphinxRecognizer.h"

namespace quillet::pocketsphinx {

QString PocketSphinxBackend::installedModelFolder() {
    return QStringLiteral(QUILLET_POCKETSPHINX_MODEL_FOLDER);
}

// The request is ignored because the folder is fixed at build time. Progress goes straight to 1,
// since nothing is transferred.
QString PocketSphinxBackend::download(const ModelRequest&, const Progress& progress) {
    const QString folder = installedModelFolder();
    if (!PocketSphinxRecognizer::isModelFolder(folder))
        throw SpeechError(
            QStringLiteral("the PocketSphinx model is not installed (package pocketsphinx-en-us)"));
    if (progress)
        progress(1.0);
    return folder;
}

std::unique_ptr<Recognizer> PocketSphinxBackend::create(const QString& modelPath) {
    return std::make_unique<PocketSphinxRecognizer>(modelPath);
}

} // namespace quillet::pocketsphinx
