#pragma once

#include "speech/Recognizer.h"

#include <QString>

#include <memory>

struct whisper_context;

namespace quillet::whisper {

// Speed settings of the whisper.cpp recognizer that the program's decoding options leave open.
struct Tuning {
    // How much of Whisper's 30-second encoder window is computed. whisper.cpp pads every input
    // to the full window; an utterance here lasts about 5 seconds at most.
    enum class AudioContext {
        Full,     // the whole window, as the model was trained
        Standard, // fitted to the utterance, but never under 10 seconds (500 positions): a
                  // window cut much shorter is known to make Whisper repeat itself
        Fitted,   // fitted to the utterance with a small margin: fastest, least proven
    };
    AudioContext audioContext = AudioContext::Standard;
    int threads = 0; // 0: $QUILLET_WHISPER_THREADS, else the fastest count for this machine
    bool flashAttention = true;
    // The token cap of a decode grows with the utterance: real speech stays far below this
    // rate, and a model caught in a loop stops early instead of running to the window's cap.
    int tokensPerSecond = 12;
    int minimumTokens = 16;

    // The encoder positions (50 per second) to compute for `samples` samples at 16 kHz, given
    // the model's full window; 0 means the full window.
    int audioContextFor(std::size_t samples, int modelWindow) const;
    // The token cap for `samples` samples, never above `sampleLength`.
    int tokenCapFor(std::size_t samples, int sampleLength) const;
    // `threads`, or the setting, or the default for this machine.
    int threadCount() const;
};

// One whisper.cpp model in memory.
class WhisperRecognizer : public Recognizer {
public:
    // Loads a model file after checking its structure; throws SpeechError with the reason.
    explicit WhisperRecognizer(const QString& modelFile, Tuning tuning = {});
    ~WhisperRecognizer() override;

    QStringList transcribe(std::span<const float> samples, const DecodingOptions& options) override;
    void stopWhen(std::shared_ptr<const Cancellation> stop) override { m_stop = std::move(stop); }

    const Tuning& tuning() const { return m_tuning; }
    void setTuning(const Tuning& tuning) { m_tuning = tuning; }

private:
    struct ContextDeleter {
        void operator()(whisper_context* context) const;
    };
    std::unique_ptr<whisper_context, ContextDeleter> m_context;
    Tuning m_tuning;
    std::shared_ptr<const Cancellation> m_stop;
};

} // namespace quillet::whisper
