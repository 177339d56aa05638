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
    // This machine's speed is whisper.cpp's: PocketSphinx needs no measuring.
    std::optional<MachineSpeed::Record> measuredSpeed() const override;
    bool canMeasureSpeed() const override;
    MachineSpeed::Record measureSpeed(double gateWait, const SpeedProgress& progress,
                                      std::shared_ptr<const Cancellation> stop) override;
    std::optional<QString> rememberFellBehind(const QString& model, double decodeP95) override;

    // Whether `model` can be loaded without a download: downloaded into `modelsDirectory`, or
    // installed with the system.
    static bool onDisk(const ModelCatalog::Model& model, const QString& modelsDirectory);

private:
    std::unique_ptr<RecognizerProvider> m_whisper;
    std::unique_ptr<RecognizerProvider> m_pocketSphinx;
};

} // namespace quillet
