#pragma once

#include "speech/ModelCatalog.h"
#include "speech/Recognizer.h"

namespace quillet::pocketsphinx {

// PocketSphinx as a recognizer platform. Its model comes with the system (Debian's
// pocketsphinx-en-us), so "downloading" it only finds the installed folder.
class PocketSphinxBackend : public RecognizerProvider {
public:
    // The model identifier that selects this backend.
    static constexpr const char* kModelIdentifier = ModelCatalog::kPocketSphinxModel;

    // Returns the installed model folder, or throws SpeechError when it is missing.
    QString download(const ModelRequest& request, const Progress& progress) override;
    std::unique_ptr<Recognizer> create(const QString& modelPath) override;

    // Where the system's package puts the model.
    static QString installedModelFolder();
};

} // namespace quillet::pocketsphinx
