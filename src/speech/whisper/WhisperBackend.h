#pragma once

#include "speech/Recognizer.h"
#include "speech/download/HttpModelDownloader.h"
#include "speech/whisper/SpeedCalibration.h"
#include "speech/whisper/WhisperRecognizer.h"

namespace quillet::whisper {

// The speech recognizer on whisper.cpp: models fetched over HTTP, loaded from a model folder
// or straight from a model file. A model that the catalog has made 8-bit on this machine is
// fetched unquantized, checked against its published SHA-1 and quantized once; only the 8-bit
// file stays. This machine's measured speed is kept in `speedFile` (empty: the product folder's
// calibration.json); the thread count it chose is the one recognizers decode with unless a
// count is fixed.
class WhisperBackend : public RecognizerProvider {
public:
    // The part of the progress bar that the download of a model to be quantized fills; making
    // the 8-bit file fills the rest.
    static constexpr double kDownloadShare = 0.9;

    explicit WhisperBackend(Tuning tuning = {}, HttpModelDownloader::Limits limits = {},
                            QString speedFile = {});

    QString download(const ModelRequest& request, const Progress& progress) override;
    std::unique_ptr<Recognizer> create(const QString& modelPath) override;
    void removeLeftovers(const QString& modelsDirectory) override;

    std::optional<MachineSpeed::Record> measuredSpeed() const override;
    bool canMeasureSpeed() const override { return true; }
    MachineSpeed::Record measureSpeed(double gateWait, const SpeedProgress& progress,
                                      std::shared_ptr<const Cancellation> stop) override;
    std::optional<QString> rememberFellBehind(const QString& model, double decodeP95) override;

    // Why the last measurement lives in memory only (the file could not take it); none when it
    // was saved. A measurement that cannot be saved still holds for this run.
    const std::optional<QString>& unsavedBecause() const { return m_unsavedBecause; }

    // Replaces the real timing of decodes (tests give their own times).
    void setMeasure(SpeedCalibration::Measure measure) { m_measure = std::move(measure); }

    // The model file that a folder holds, or the path itself when it names a file. In a model's
    // folder the catalog's file for it is taken (a folder of an earlier version may also hold
    // that version's file); otherwise the first ".bin" file by name.
    static QString modelFile(const QString& modelPath);

private:
    MachineSpeed::Store store() const;
    // Keeps `record` on disk, or for this run only when it cannot be saved; says which.
    std::optional<QString> keep(const MachineSpeed::Record& record,
                                const SpeedProgress& progress = {});

    Tuning m_tuning;
    HttpModelDownloader m_downloader;
    QString m_speedFile;
    SpeedCalibration::Measure m_measure;
    std::optional<MachineSpeed::Record> m_unsaved; // this run's record when the file refused it
    std::optional<QString> m_unsavedBecause;
};

} // namespace quillet::whisper
