#pragma once

#include "speech/Recognizer.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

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
        Fitted,   // fitted to the utterance with a small margin: fastest; a decode that
                  // repeats itself is decoded again with the Standard window
    };
    AudioContext audioContext = AudioContext::Fitted;
    int threads = 0;         // 0: $QUILLET_WHISPER_THREADS, else the measured count, else a default
    int measuredThreads = 0; // the count this machine's speed measurement chose; 0: none
    bool flashAttention = true;
    // The token cap of a decode grows with the utterance: real speech stays far below this
    // rate, and a model caught in a loop stops early instead of running to the window's cap.
    int tokensPerSecond = 12;
    int minimumTokens = 16;
    // A fitted window's decode that repeats itself is decoded again with the standard window.
    // Off only where every decode must take exactly one pass (timing the machine).
    bool repetitionGuard = true;

    // The encoder positions (50 per second) to compute for `samples` samples at 16 kHz, given
    // the model's full window; 0 means the full window.
    int audioContextFor(std::size_t samples, int modelWindow) const;
    // The token cap for `samples` samples, never above `sampleLength`.
    int tokenCapFor(std::size_t samples, int sampleLength) const;
    // `threads`, or the setting, or the measured count, or the default for this machine.
    int threadCount() const;
    // `threads` or the setting ($QUILLET_WHISPER_THREADS), when either fixes the count.
    std::optional<int> fixedThreadCount() const;
    // The default for this machine: one core left to the call application.
    static int defaultThreadCount();
};

// Whether a decode's text looks like Whisper caught in a loop rather than speech: the same
// words over and over (one word four times in a row, a group of two to six words three
// times), or text that compresses far better than language does.
bool looksRepetitive(const QString& text);

// whisper.cpp's version, as the library reports it.
QString engineVersion();

// One whisper.cpp model in memory.
class WhisperRecognizer : public Recognizer {
public:
    // Loads a model file after checking its structure; throws SpeechError with the reason.
    explicit WhisperRecognizer(const QString& modelFile, Tuning tuning = {});
    // Loads a model from its bytes in memory (a synthetic model the program made itself);
    // the bytes are copied. Throws SpeechError.
    struct FromMemory {};
    WhisperRecognizer(FromMemory, const QByteArray& modelBytes, Tuning tuning = {});
    ~WhisperRecognizer() override;

    // What the last transcribe() did: how many decodes it took (two when a fitted window's
    // text repeated itself and the utterance was decoded again with the standard window).
    struct LastDecode {
        int passes = 0;
        bool repeatedItself = false;
    };
    const LastDecode& lastDecode() const { return m_lastDecode; }

    QStringList transcribe(std::span<const float> samples, const DecodingOptions& options) override;
    void stopWhen(std::shared_ptr<const Cancellation> stop) override { m_stop = std::move(stop); }

    const Tuning& tuning() const { return m_tuning; }
    void setTuning(const Tuning& tuning) { m_tuning = tuning; }

private:
    QStringList decode(std::span<const float> samples, const DecodingOptions& options,
                       Tuning::AudioContext window);

    struct ContextDeleter {
        void operator()(whisper_context* context) const;
    };
    std::unique_ptr<whisper_context, ContextDeleter> m_context;
    Tuning m_tuning;
    std::shared_ptr<const Cancellation> m_stop;
    LastDecode m_lastDecode;
};

} // namespace quillet::whisper
