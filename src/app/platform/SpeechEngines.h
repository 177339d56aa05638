#pragma once

#include "speech/ModelCatalog.h"
#include "speech/Recognizer.h"

#include <memory>

namespace quillet {

// Every recognizer engine of the program behind the one platform seam, chosen by the model:
// PocketSphinx for its identifier and for a folder holding its model, whisper.cpp otherwise.
class SpeechEngines final : public RecognizerProvider {
public:
    SpeechEngines();
    ~SpeechEngines() override;

    QString download(const ModelRequest& request, const Progress& progress) override;
    std::unique_ptr<Recognizer> create(const QString& modelPath) override;

    // Whether `model` can be loaded without a download: downloaded into `modelsDirectory`, or
    // installed with the system.
    static bool onDisk(const ModelCatalog::Model& model, const QString& modelsDirectory);

private:
    std::unique_ptr<RecognizerProvider> m_whisper;
    std::unique_ptr<RecognizerProvider> m_pocketSphinx;
};

} // namespace quillet
