#pragma once

#include "speech/Cancellation.h"
#include "speech/MachineSpeed.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>

namespace quillet {

// A failure of the speech recognizer or of the model download, with a description short enough
// for the status line.
class SpeechError : public std::runtime_error {
public:
    explicit SpeechError(const QString& description);
    QString description() const { return QString::fromUtf8(what()); }
};

// How every utterance is decoded (the warm-up too). Each field is what the program asks of the
// recognizer; a backend maps them onto its own parameters and says where it cannot.
struct DecodingOptions {
    bool translate = false; // the task is transcription
    QString language = QStringLiteral("en");
    bool detectLanguage = false;
    float temperature = 0.0f;
    float temperatureIncrementOnFallback = 0.2f;
    int temperatureFallbackCount = 5;
    int sampleLength = 224; // tokens sampled per window at most
    int topK = 5;
    bool usePrefillPrompt = true;
    bool usePrefillCache = true;
    bool skipSpecialTokens = false;
    bool withoutTimestamps = true;
    bool wordTimestamps = false;
    float windowClipTime = 1.0f; // seconds
    bool suppressBlank = false;
    float compressionRatioThreshold = 2.4f;
    float logProbThreshold = -1.0f;
    float firstTokenLogProbThreshold = -1.5f;
    float noSpeechThreshold = 0.6f;
    // No prompt or prefix tokens, no clip timestamps, no limit on the initial timestamp or on
    // window seeks, no extra suppressed tokens and no chunking by the recognizer: none of these
    // has a field because the program never sets them.

    friend bool operator==(const DecodingOptions&, const DecodingOptions&) = default;
};

// A loaded speech model.
class Recognizer {
public:
    virtual ~Recognizer() = default;
    // Transcribes 16 kHz mono samples; returns the text of each result, in order. Throws
    // SpeechError. Called on one thread at a time.
    virtual QStringList transcribe(std::span<const float> samples,
                                   const DecodingOptions& options) = 0;
    // From now on a decode gives up (throwing SpeechError) soon after `stop` is cancelled,
    // including one that is running. A backend that cannot stop early ignores it.
    virtual void stopWhen(std::shared_ptr<const Cancellation> stop) { (void)stop; }
};

// Where a model is fetched from and laid out.
struct ModelRequest {
    QString model;        // the model identifier
    QString downloadBase; // the models folder
    QString repositoryOwner;
    QString repositoryName;
    QString endpoint; // the model hub's address
    QString sha1;     // the published SHA-1 of the model file (lower-case hex), empty if none
    // Cancelling it ends the download at once; nothing of it is left behind.
    std::shared_ptr<Cancellation> cancellation{};
    // What the download is doing when no fraction can say it ("waiting for another Quillet to
    // finish the model …"); runs on the downloading thread.
    std::function<void(const QString& notice)> notice{};
};

// The speech recognizer as a platform: fetches models and makes recognizers of them. Both
// calls block the calling thread and throw SpeechError.
class RecognizerProvider {
public:
    using Progress = std::function<void(double fraction)>;
    virtual ~RecognizerProvider() = default;

    // Downloads the model into downloadBase/models/OWNER/NAME/<folder ending with the model
    // identifier>; returns that folder. A file only appears there once completely received
    // and checked; a failed or cancelled download leaves no file and no empty folder.
    virtual QString download(const ModelRequest& request, const Progress& progress) = 0;
    // Loads the model that a folder (or a model file) holds.
    virtual std::unique_ptr<Recognizer> create(const QString& modelPath) = 0;
    // Removes what a download or conversion that was killed part-way left in `modelsDirectory`
    // (part files of models that no process is fetching now).
    virtual void removeLeftovers(const QString& modelsDirectory) { (void)modelsDirectory; }

    // How fast this machine decodes each model, as last measured with the recognizer's
    // current thread setting and version; none when never measured, or when the provider
    // cannot measure.
    using SpeedProgress = std::function<void(const QString& step)>;
    virtual std::optional<MachineSpeed::Record> measuredSpeed() const { return std::nullopt; }
    virtual bool canMeasureSpeed() const { return false; }
    // Times decodes of each model on this machine (seconds of work, no download), keeps the
    // record for measuredSpeed() and returns it. `gateWait` is the gate's wait for silence
    // that the budget leaves to the decode. Gives up soon after `stop` is cancelled. Blocks;
    // throws SpeechError.
    virtual MachineSpeed::Record measureSpeed(double gateWait, const SpeedProgress& progress,
                                              std::shared_ptr<const Cancellation> stop);
    // A listening session saw `model` fall behind the speech, its decodes taking `decodeP95`
    // seconds: kept with the measurement so that the automatic choice passes over it from
    // now on. Returns the error's description when it could not be kept.
    virtual std::optional<QString> rememberFellBehind(const QString& model, double decodeP95) {
        (void)model;
        (void)decodeP95;
        return std::nullopt;
    }
};

} // namespace quillet
