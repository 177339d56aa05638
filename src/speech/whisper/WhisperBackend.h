#pragma once

#include "speech/Recognizer.h"
#include "speech/download/HttpModelDownloader.h"
#include "speech/whisper/WhisperRecognizer.h"

namespace quillet::whisper {

// The speech recognizer on whisper.cpp: models fetched over HTTP, loaded from a model folder
// or straight from a model file. A model that the catalog has made 8-bit on this machine is
// fetched unquantized, checked against its published SHA-1 and quantized once; only the 8-bit
// file stays.
class WhisperBackend : public RecognizerProvider {
public:
    // The part of the progress bar that the download of a model to be quantized fills; making
    // the 8-bit file fills the rest.
    static constexpr double kDownloadShare = 0.9;

    explicit WhisperBackend(Tuning tuning = {}, HttpModelDownloader::Limits limits = {})
        : m_tuning(tuning)
        , m_downloader(limits) {}

    QString download(const ModelRequest& request, const Progress& progress) override;
    std::unique_ptr<Recognizer> create(const QString& modelPath) override;

    // The model file that a folder holds, or the path itself when it names a file. In a model's
    // folder the catalog's file for it is taken (a folder of an earlier version may also hold
    // that version's file); otherwise the first ".bin" file by name.
    static QString modelFile(const QString& modelPath);

private:
    Tuning m_tuning;
    HttpModelDownloader m_downloader;
};

} // namespace quillet::whisper
