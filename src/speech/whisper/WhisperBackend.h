#pragma once

#include "speech/Recognizer.h"
#include "speech/download/HttpModelDownloader.h"
#include "speech/whisper/WhisperRecognizer.h"

namespace quillet::whisper {

// The speech recognizer on whisper.cpp: models fetched over HTTP, loaded from a model folder
// (its first ".bin" file by name) or straight from a model file.
class WhisperBackend : public RecognizerProvider {
public:
    explicit WhisperBackend(Tuning tuning = {}, HttpModelDownloader::Limits limits = {})
        : m_tuning(tuning)
        , m_downloader(limits) {}

    QString download(const ModelRequest& request, const Progress& progress) override;
    std::unique_ptr<Recognizer> create(const QString& modelPath) override;

    // The model file that a folder holds, or the path itself when it names a file.
    static QString modelFile(const QString& modelPath);

private:
    Tuning m_tuning;
    HttpModelDownloader m_downloader;
};

} // namespace quillet::whisper
