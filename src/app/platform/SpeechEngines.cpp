/*
 * Routes speech work between a whisper backend and a PocketSphinx backend. download goes by the
 * request's model identifier and create by whether the path is a PocketSphinx model folder; both
 * fall back to whisper. Speed measurement, its record and fell-behind memory always go to whisper.
 * onDisk checks a catalog model's presence in the way its engine stores it.
 */
#include "app/platform/SpeechEngines.h"

#include "speech/pocketsphinx/PocketSphinxBackend.h"
#include "speech/pocketsphinx/PocketSphinxRecognizer.h"
#include "speech/whisper/WhisperBackend.h"
#include "speech/whisper/WhisperModelFile.h"

namespace quillet {

SpeechEngines::SpeechEngines()
    : m_whisper(std::make_unique<whisper::WhisperBackend>())
    , m_pocketSphinx(std::make_unique<pocketsphinx::PocketSphinxBackend>()) {}

SpeechEngines::~SpeechEngines() = default;

bool SpeechEngines::onDisk(const ModelCatalog::Model& model, const QString& modelsDirectory) {
    switch (model.engine) {
    case ModelCatalog::Engine::pocketSphinx:
        // PocketSphinx presence is checked on its installed folder. The models directory and the
        // identifier play no part.
        return pocketsphinx::PocketSphinxRecognizer::isModelFolder(
            pocketsphinx::PocketSphinxBackend::installedModelFolder());
    case ModelCatalog::Engine::whisper:
        break;
    }
    // A whisper model needs a downloaded folder that also holds a valid model file.
    const std::optional<QString> folder =
        ModelCatalog::downloadedFolder(model.identifier, modelsDirectory);
    if (!folder)
        return false;
    // A folder is not a model: an interrupted download leaves one with parts only.
    try {
        // A SpeechError from the file check reads as "not on disk". Any other exception passes to
        // the caller.
        whisper::checkModelFile(whisper::WhisperBackend::modelFile(*folder));
        return true;
    } catch (const SpeechError&) {
        return false;
    }
}

void SpeechEngines::removeLeftovers(const QString& modelsDirectory) {
    m_whisper->removeLeftovers(modelsDirectory);
}

QString SpeechEngines::download(const ModelRequest& request, const Progress& progress) {
    // Only an exact match with the PocketSphinx identifier goes there; every other model goes to
    // whisper.
    if (request.model == QLatin1String(pocketsphinx::PocketSphinxBackend::kModelIdentifier))
        return m_pocketSphinx->download(request, progress);
    return m_whisper->download(request, progress);
}

// Any path that is not a PocketSphinx model folder, including one that does not exist, goes to
// whisper.
std::unique_ptr<Recognizer> SpeechEngines::create(const QString& modelPath) {
    if (pocketsphinx::PocketSphinxRecognizer::isModelFolder(modelPath))
        return m_pocketSphinx->create(modelPath);
    return m_whisper->create(modelPath);
}

std::optional<QString> SpeechEngines::speedUnsavedBecause() const {
    return m_whisper->unsavedBecause();
}

std::optional<MachineSpeed::Record> SpeechEngines::measuredSpeed() const {
    return m_whisper->measuredSpeed();
}

bool SpeechEngines::canMeasureSpeed() const {
    return m_whisper->canMeasureSpeed();
}

MachineSpeed::Record SpeechEngines::measureSpeed(double gateWait, const SpeedProgress& progress,
                                                 std::shared_ptr<const Cancellation> stop) {
    return m_whisper->measureSpeed(gateWait, progress, std::move(stop));
}

std::optional<QString> SpeechEngines::rememberFellBehind(const QString& model, double decodeP95) {
    return m_whisper->rememberFellBehind(model, decodeP95);
}

} // namespace quillet
