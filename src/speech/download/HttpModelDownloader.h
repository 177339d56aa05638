#pragma once

#include "speech/Recognizer.h"

#include <QString>

namespace quillet {

// Fetches model files over HTTP(S) from the model hub (or the server QUILLET_MODEL_URL names).
// A model goes to BASE/models/OWNER/NAME/IDENTIFIER/FILE, written to a temporary file beside it
// and moved into place only once complete, so a broken transfer never looks like a model.
class HttpModelDownloader {
public:
    // Seconds without any data before a transfer is given up.
    static constexpr int kStallTimeoutSeconds = 60;

    // Blocks the calling thread until the file is in place; throws SpeechError. `progress`
    // runs on a private network thread with the fraction received, when the size is known.
    QString download(const ModelRequest& request, const RecognizerProvider::Progress& progress);

    // The address a model file is fetched from.
    static QString url(const ModelRequest& request, const QString& fileName);
};

} // namespace quillet
