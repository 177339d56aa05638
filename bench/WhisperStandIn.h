#pragma once

// What the listening benchmarks decode with: a Whisper model of real dimensions and random
// weights, which costs what the real one does but whose text means nothing, so that the words
// it answers with are the benchmark's own (what a model hearing every word would say).

#include "speech/Recognizer.h"
#include "speech/whisper/WhisperRecognizer.h"

#include <functional>
#include <memory>

#include <time.h>

namespace quillet::bench {

// Processor time of this whole process so far, all of its threads.
inline double processCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// As a live session decodes, but always 16 tokens in one pass: random weights never stop by
// themselves, and a real model on clear speech says a question in about as many.
inline whisper::Tuning standInTuning() {
    whisper::Tuning tuning;
    tuning.tokensPerSecond = 0;
    tuning.minimumTokens = 16;
    tuning.repetitionGuard = false;
    return tuning;
}

// Decodes with `engine` for its cost, then answers with `words` of what it was given.
class WhisperStandIn final : public Recognizer {
public:
    using Words = std::function<QStringList(std::span<const float> samples)>;
    WhisperStandIn(std::unique_ptr<Recognizer> engine, Words words)
        : m_engine(std::move(engine))
        , m_words(std::move(words)) {}
    QStringList transcribe(std::span<const float> samples,
                           const DecodingOptions& options) override {
        // Random weights fail every quality threshold, so whisper.cpp would decode each
        // utterance again at five higher temperatures; a real model on clear speech decodes once.
        DecodingOptions once = options;
        once.temperatureFallbackCount = 0;
        m_engine->transcribe(samples, once);
        return m_words(samples);
    }
    void stopWhen(std::shared_ptr<const Cancellation> stop) override {
        m_engine->stopWhen(std::move(stop));
    }

private:
    std::unique_ptr<Recognizer> m_engine;
    Words m_words;
};

// Hands the session the recognizers `create` makes; nothing is ever downloaded.
class StandInProvider final : public RecognizerProvider {
public:
    using Create = std::function<std::unique_ptr<Recognizer>()>;
    explicit StandInProvider(Create create)
        : m_create(std::move(create)) {}
    QString download(const ModelRequest&, const Progress&) override {
        throw SpeechError(QStringLiteral("nothing is downloaded here"));
    }
    std::unique_ptr<Recognizer> create(const QString&) override { return m_create(); }

private:
    Create m_create;
};

} // namespace quillet::bench
