#include "speech/whisper/WhisperRecognizer.h"

#include "speech/whisper/WhisperModelFile.h"

#include <QFile>

#include <whisper.h>

#include <algorithm>
#include <climits>
#include <mutex>
#include <thread>

namespace quillet::whisper {
namespace {

constexpr int kPositionsPerSecond = 50;      // encoder positions: one per two 10 ms mel frames
constexpr int kSamplesPerPosition = 320;     // 16000 / 50
constexpr int kStandardMinimumContext = 500; // 10 seconds
constexpr int kFittedMargin = 64;            // about 1.3 seconds

// whisper.cpp and ggml log through one global hook. Errors are collected for the thread that
// is loading or decoding, to become the description of the error it throws; the rest is
// dropped, so the library prints nothing on its own.
thread_local QString* t_errors = nullptr;

void collectErrors(ggml_log_level level, const char* text, void*) {
    if (t_errors && level == GGML_LOG_LEVEL_ERROR && text)
        t_errors->append(QString::fromUtf8(text).trimmed() + QLatin1Char(' '));
}

void installLogHook() {
    static std::once_flag once;
    std::call_once(once, [] { whisper_log_set(&collectErrors, nullptr); });
}

class ErrorCapture {
public:
    ErrorCapture() { t_errors = &m_text; }
    ~ErrorCapture() { t_errors = nullptr; }
    ErrorCapture(const ErrorCapture&) = delete;
    ErrorCapture& operator=(const ErrorCapture&) = delete;
    QString text() const { return m_text.trimmed(); }

private:
    QString m_text;
};

// Creates a whisper.cpp context with the program's parameters; throws SpeechError.
template <typename Init>
whisper_context* initialize(const Init& init, const Tuning& tuning, const QString& what) {
    whisper_context_params params = whisper_context_default_params();
    params.use_gpu = false; // the CPU library only
    params.flash_attn = tuning.flashAttention;
    ErrorCapture errors;
    whisper_context* context = nullptr;
    try {
        context = init(params);
    } catch (const std::exception& error) {
        throw SpeechError(QStringLiteral("whisper.cpp could not load %1: %2")
                              .arg(what, QString::fromUtf8(error.what())));
    }
    if (!context)
        throw SpeechError(QStringLiteral("whisper.cpp could not load %1%2")
                              .arg(what, errors.text().isEmpty()
                                             ? QString()
                                             : QStringLiteral(": ") + errors.text()));
    return context;
}

// Lower-cased words without their punctuation.
QStringList wordsOf(const QString& text) {
    QStringList words;
    for (const QString& piece : text.toLower().split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        QString word;
        for (const QChar c : piece)
            if (c.isLetterOrNumber() || c == QLatin1Char('\''))
                word.append(c);
        if (!word.isEmpty())
            words.append(word);
    }
    return words;
}

// Whether some group of `n` words follows itself `times` times in a row.
bool repeatsInARow(const QStringList& words, qsizetype n, int times) {
    const qsizetype span = n * times;
    for (qsizetype start = 0; start + span <= words.size(); ++start) {
        bool repeated = true;
        for (qsizetype i = n; i < span && repeated; ++i)
            repeated = words.at(start + i) == words.at(start + i % n);
        if (repeated)
            return true;
    }
    return false;
}

} // namespace

bool looksRepetitive(const QString& text) {
    const QStringList words = wordsOf(text);
    // One word said four times is rare in speech ("no, no, no" stops at three); a phrase
    // said three times over is rarer still.
    if (repeatsInARow(words, 1, 4))
        return true;
    for (qsizetype n = 2; n <= 6; ++n)
        if (repeatsInARow(words, n, 3))
            return true;
    // Whisper's own test for a loop: text that zlib squeezes to less than 1/2.4 of its size.
    // Short texts never compress that well, whatever they say.
    const QByteArray utf8 = text.simplified().toUtf8();
    constexpr qsizetype kMinimumBytes = 60;
    constexpr double kCompressionRatio = 2.4;
    if (utf8.size() < kMinimumBytes)
        return false;
    const qsizetype compressed = qCompress(utf8, 9).size() - 4; // minus Qt's length prefix
    return compressed > 0 && double(utf8.size()) / double(compressed) > kCompressionRatio;
}

QString engineVersion() {
    const char* version = whisper_version();
    return version && *version ? QString::fromUtf8(version) : QStringLiteral("unknown");
}

int Tuning::audioContextFor(std::size_t samples, int modelWindow) const {
    if (audioContext == AudioContext::Full || modelWindow <= 0)
        return 0;
    const auto needed =
        static_cast<long long>((samples + kSamplesPerPosition - 1) / kSamplesPerPosition);
    long long positions = needed + kFittedMargin;
    if (audioContext == AudioContext::Standard)
        positions = std::max<long long>(positions, kStandardMinimumContext);
    return positions >= modelWindow ? 0 : static_cast<int>(positions);
}

int Tuning::tokenCapFor(std::size_t samples, int sampleLength) const {
    const double seconds = double(samples) / double(kPositionsPerSecond * kSamplesPerPosition);
    const double cap = minimumTokens + seconds * tokensPerSecond;
    return static_cast<int>(std::clamp(cap, 1.0, double(std::max(1, sampleLength))));
}

std::optional<int> Tuning::fixedThreadCount() const {
    if (threads > 0)
        return threads;
    bool set = false;
    const int chosen = qEnvironmentVariableIntValue("QUILLET_WHISPER_THREADS", &set);
    if (set && chosen > 0)
        return std::min(chosen, 64);
    return std::nullopt;
}

int Tuning::threadCount() const {
    if (const std::optional<int> fixed = fixedThreadCount())
        return *fixed;
    // A measured count never exceeds this machine's cores (a record may come from a bigger one).
    if (measuredThreads > 0)
        return std::clamp(measuredThreads, 1,
                          std::max(1, int(std::thread::hardware_concurrency())));
    return defaultThreadCount();
}

int Tuning::defaultThreadCount() {
    // One core is left to the call application and the audio captures. ggml's threads meet at
    // spinning barriers after every operation: when they outnumber the free cores, each barrier
    // waits for a descheduled thread, and on a busy two-core machine two threads measured 4 to
    // 10 times slower than one. Past four threads one utterance gains little.
    const unsigned cores = std::thread::hardware_concurrency();
    return static_cast<int>(std::clamp(cores > 1 ? cores - 1 : 1u, 1u, 4u));
}

void WhisperRecognizer::ContextDeleter::operator()(whisper_context* context) const {
    whisper_free(context);
}

WhisperRecognizer::WhisperRecognizer(const QString& modelFile, Tuning tuning)
    : m_tuning(tuning) {
    installLogHook();
    checkModelFile(modelFile);
    const QByteArray path = QFile::encodeName(modelFile);
    m_context.reset(initialize(
        [&](whisper_context_params params) {
            return whisper_init_from_file_with_params(path.constData(), params);
        },
        tuning, modelFile));
}

WhisperRecognizer::WhisperRecognizer(FromMemory, const QByteArray& modelBytes, Tuning tuning)
    : m_tuning(tuning) {
    installLogHook();
    // whisper.cpp only reads the buffer, copying the weights into its own; the pointer is not
    // const only because the C interface does not say so.
    m_context.reset(initialize(
        [&](whisper_context_params params) {
            return whisper_init_from_buffer_with_params(const_cast<char*>(modelBytes.constData()),
                                                        std::size_t(modelBytes.size()), params);
        },
        tuning, QStringLiteral("the model in memory")));
}

WhisperRecognizer::~WhisperRecognizer() = default;

QStringList WhisperRecognizer::transcribe(std::span<const float> samples,
                                          const DecodingOptions& options) {
    m_lastDecode = {};
    if (samples.empty())
        return {};
    if (samples.size() > std::size_t(INT_MAX))
        throw SpeechError(QStringLiteral("the utterance is too long to transcribe"));
    const Tuning::AudioContext window = m_tuning.audioContext;
    QStringList texts = decode(samples, options, window);
    m_lastDecode.passes = 1;
    // An encoder window cut close to the utterance is known to make Whisper loop on a phrase
    // now and then; the standard window rarely does. A looping text is decoded again with it.
    if (window == Tuning::AudioContext::Fitted && m_tuning.repetitionGuard &&
        looksRepetitive(texts.join(QLatin1Char(' ')))) {
        m_lastDecode.repeatedItself = true;
        texts = decode(samples, options, Tuning::AudioContext::Standard);
        m_lastDecode.passes = 2;
    }
    return texts;
}

QStringList WhisperRecognizer::decode(std::span<const float> samples,
                                      const DecodingOptions& options, Tuning::AudioContext window) {
    Tuning tuning = m_tuning;
    tuning.audioContext = window;

    // The program's decoding options, one by one, in whisper.cpp's terms.
    whisper_full_params p = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
    // Task transcription, English, no language detection.
    p.translate = options.translate;
    const QByteArray language = options.language.toUtf8();
    p.language = language.constData();
    p.detect_language = options.detectLanguage;
    // Temperature 0, raised by 0.2 on each fallback: whisper.cpp retries at 0.2, 0.4, ... up
    // to 1.0, which is the five fallbacks. Other fallback counts stop short of 1.0 through the
    // increment.
    p.temperature = options.temperature;
    p.temperature_inc = options.temperatureIncrementOnFallback;
    if (options.temperatureFallbackCount <= 0)
        p.temperature_inc = 0.0f; // no fallback at all
    // Top-k 5 has no counterpart: whisper.cpp samples a fallback from the whole distribution.
    // One sampled candidate per fallback, as top-k sampling draws one; whisper.cpp's default
    // of five candidates would make every fallback five decodes.
    p.greedy.best_of = 1;
    // At most `sampleLength` (224) tokens per window; whisper.cpp stops at 220 on its own. The
    // cap shrinks with the utterance (Tuning::tokenCapFor).
    p.max_tokens = tuning.tokenCapFor(samples.size(), options.sampleLength);
    // Prefill prompt and cache: whisper.cpp always starts from the task's control tokens and
    // reuses its key-value cache; there is nothing to set.
    // Special tokens are not skipped by the decoder, but whisper.cpp leaves them out of the
    // segment text unless asked to print them: control markers never reach the text.
    p.print_special = false;
    // No timestamps, no word timestamps; then the initial-timestamp limit, window seeks,
    // clip timestamps and the window clip time have nothing to act on.
    p.no_timestamps = options.withoutTimestamps;
    p.token_timestamps = options.wordTimestamps;
    // No prompt or prefix tokens, nothing carried from one utterance to the next.
    p.no_context = true;
    p.n_max_text_ctx = 0;
    p.prompt_tokens = nullptr;
    p.prompt_n_tokens = 0;
    p.initial_prompt = nullptr;
    // Blank suppression off, no extra suppressed tokens.
    p.suppress_blank = options.suppressBlank;
    p.suppress_nst = false;
    p.suppress_regex = nullptr;
    // Compression-ratio threshold 2.4: whisper.cpp judges repetition by the entropy of the
    // recent tokens instead of a compression ratio; its threshold of 2.4 is that counterpart.
    p.entropy_thold = options.compressionRatioThreshold;
    p.logprob_thold = options.logProbThreshold;
    p.no_speech_thold = options.noSpeechThreshold;
    // The first-token log-probability threshold (-1.5) has no counterpart in whisper.cpp.
    // Workers: the fastest thread count for the machine.
    p.n_threads = tuning.threadCount();
    // No chunking by the recognizer: the utterance is one segment.
    p.single_segment = true;
    // Speed: compute only as much of the encoder window as the utterance needs.
    p.audio_ctx = tuning.audioContextFor(samples.size(), whisper_n_audio_ctx(m_context.get()));
    p.print_progress = false;
    // whisper.cpp asks between its computations whether to give up: a decode stopped by the
    // owner (the program quitting) ends within one of them instead of running its course.
    if (m_stop) {
        if (m_stop->cancelled())
            throw SpeechError(QStringLiteral("the transcription was stopped"));
        p.abort_callback = [](void* stop) {
            return static_cast<const Cancellation*>(stop)->cancelled();
        };
        p.abort_callback_user_data = const_cast<Cancellation*>(m_stop.get());
    }
    p.print_realtime = false;
    p.print_timestamps = false;

    ErrorCapture errors;
    int status = -1;
    try {
        status = whisper_full(m_context.get(), p, samples.data(), static_cast<int>(samples.size()));
    } catch (const std::exception& error) {
        throw SpeechError(QStringLiteral("whisper.cpp failed: ") + QString::fromUtf8(error.what()));
    }
    if (status != 0)
        throw SpeechError(
            QStringLiteral("whisper.cpp failed (%1)%2")
                .arg(status)
                .arg(errors.text().isEmpty() ? QString() : QStringLiteral(": ") + errors.text()));
    QStringList texts;
    const int segments = whisper_full_n_segments(m_context.get());
    for (int i = 0; i < segments; ++i)
        if (const char* text = whisper_full_get_segment_text(m_context.get(), i))
            texts.append(QString::fromUtf8(text)); // invalid UTF-8 becomes replacement marks
    return texts;
}

} // namespace quillet::whisper
