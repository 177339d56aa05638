#pragma once

#include "speech/ModelCatalog.h"
#include "speech/Recognizer.h"

#include <memory>

namespace quillet {
namespace whisper {
class WhisperBackend;
}

// Every recognizer engine of the program behind the one platform seam, chosen by the model:
// PocketSphinx for its identifier and for a folder holding its model, whisper.cpp otherwise.
class SpeechEngines final : public RecognizerProvider {
public:
    SpeechEngines();
    ~SpeechEngines() override;

    QString download(const ModelRequest& request, const Progress& progress) override;
    std::unique_ptr<Recognizer> create(const QString& modelPath) override;
    void removeLeftovers(const QString& modelsDirectory) override;
    // This machine's speed is whisper.cpp's: PocketSphinx needs no measuring.
    std::optional<MachineSpeed::Record> measuredSpeed() const override;
    bool canMeasureSpeed() const override;
    MachineSpeed::Record measureSpeed(double gateWait, const SpeedProgress& progress,
                                      std::shared_ptr<const Cancellation> stop) override;
    std::optional<QString> rememberFellBehind(const QString& model, double decodeP95) override;

    // Whether `model` can be loaded without a download: downloaded into `modelsDirectory` as a
    // complete model file that passes the structure check, or installed with the system.
    static bool onDisk(const ModelCatalog::Model& model, const QString& modelsDirectory);

    // Why the last speed measurement is kept for this run only; none when it was saved.
    std::optional<QString> speedUnsavedBecause() const;

private:
    std::unique_ptr<whisper::WhisperBackend> m_whisper;
    std::unique_ptr<RecognizerProvider> m_pocketSphinx;
};

} // namespace quillet
