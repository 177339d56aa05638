#pragma once

#include "bank/Speaker.h"
#include "core/SerialQueue.h"
#include "speech/Chunk.h"
#include "speech/Recognizer.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quillet {

// Turns utterances into text, strictly one at a time and in arrival order whichever channel
// they come from. It makes the speech model ready (fetching it once into the models folder),
// filters what Whisper writes for silence or noise, reports accepted and filtered lines with
// their speaker, whether it is busy and how deep its queue is, and can keep every utterance as
// a WAV file.
//
// All state lives on the queue's own serial executor; every public call only posts to it and
// returns at once. Recognizer work (download, load, decode) runs on a second worker, so that
// while a decode runs the executor still takes new utterances and reports their depth. The
// callbacks run on the executor, synchronously and in order; they must not block, and an
// owner on the main thread hops there itself (a queued call on a context object).
class Transcriber {
public:
    using LineCallback = std::function<void(Speaker who, const QString& text)>;
    using BusyCallback = std::function<void(bool busy)>;
    using DepthCallback = std::function<void(int depth)>;
    using Progress = RecognizerProvider::Progress;
    // The outcome of a load: nothing on success, else the error's description.
    using LoadDone = std::function<void(const std::optional<QString>& error)>;
    using Clock = std::function<QDateTime()>;
    // Where one utterance's time went on the queue; reported just before its line (if any).
    struct Decoded {
        ChunkTiming gate;
        double queueWait = 0; // seconds from the gate's close to the start of the decode
        double decode = 0;    // seconds
        // The line came from the look into the closing silence: its decode began before the
        // gate closed, and the wait comes out negative by as much.
        bool fromClosingLook = false;
        std::chrono::steady_clock::time_point finishedAt{};
        double audioSeconds = 0; // the utterance's length, its closing silence included
    };
    using DecodedCallback = std::function<void(Speaker who, const Decoded& decoded)>;
    // What a look at an utterance still open saw, and what it cost.
    struct Look {
        QString text;          // accepted; empty when the filter rejected it or the decode failed
        double seconds = 0;    // the decode's wall time
        double cpuSeconds = 0; // processor time this process spent meanwhile, all threads
    };
    using LookCallback = std::function<void(const Look& look)>;

    // `provider` fetches and creates recognizers; models are kept in `modelsDirectory`; `clock`
    // names the retained WAV files (the current UTC time unless a test gives another).
    explicit Transcriber(std::shared_ptr<RecognizerProvider> provider, QString modelsDirectory,
                         Clock clock = {}, DecodingOptions options = {});
    ~Transcriber();
    Transcriber(const Transcriber&) = delete;
    Transcriber& operator=(const Transcriber&) = delete;

    // An accepted line, with the trimmed text.
    void setOnLine(LineCallback callback);
    // A line the noise filter rejected, with the trimmed text.
    void setOnDropped(LineCallback callback);
    // Busy means utterances are waiting or being transcribed; reported on each change only.
    void setOnBusyChange(BusyCallback callback);
    // The number of waiting utterances after each enqueue and each dequeue.
    void setOnQueueDepth(DepthCallback callback);
    // Every utterance decoded, successfully or not, with its timings.
    void setOnDecoded(DecodedCallback callback);
    // What a load is doing when no fraction says it ("waiting for another Quillet to finish
    // the model …"), on the recognizer's worker. Without it the text goes to standard output.
    using NoticeCallback = std::function<void(const QString& notice)>;
    void setOnModelNotice(NoticeCallback callback);

    // Every utterance leaving the queue is written into `folder` (created with its parents)
    // before it is transcribed; none stops that. Failures to create or write are ignored.
    void setRetainDirectory(std::optional<QString> folder);

    // Makes `model` ready: a model identifier (looked up among the cached downloads, else
    // downloaded) or the path of a model file or folder on this machine. `progress` receives
    // the fraction done (on the queue's threads); `done` runs on the executor once the model
    // is loaded and warmed up, or failed. The same model twice returns at once.
    void load(const QString& model, Progress progress = {}, LoadDone done = {});

    // Measures how fast this machine decodes each model (RecognizerProvider::measureSpeed) on
    // the recognizer's worker, so that it never runs beside a load or a decode. `progress`
    // runs on that worker; `done` on the executor, with the error's description on failure.
    void measureSpeed(double gateWait, RecognizerProvider::SpeedProgress progress, LoadDone done);

    // Queues an utterance of `who` and returns at once.
    void enqueue(std::vector<float> audio, Speaker who, ChunkTiming timing = {});

    // Decodes the interviewer's utterance so far, while it is still open, so that a card can
    // come up before it ends. Only an idle queue looks (nothing waiting or being decoded, a
    // model loaded); otherwise the call does nothing. `done` runs on the executor with what the
    // look saw, unless an utterance was queued meanwhile: a finished utterance always goes
    // first, so it abandons the look, stops its decode and drops whatever the look would have
    // said. A look is never retained and never counted as busy.
    //
    // An early look (`closing` 0) is skipped while another look is under way. A look into an
    // utterance's closing silence (`closing` a number of the caller's, never reused) replaces
    // any look under way, and the utterance may take its decode as its own: queued with
    // ChunkTiming::closingLook set to that number, it is not decoded again but reported as a
    // line (or a dropped one) with the look's text, as soon as the look has finished.
    void look(std::vector<float> audio, LookCallback done, std::uint64_t closing = 0);

    // Runs `callback` on the executor once every utterance queued before this call has been
    // transcribed and reported (at once when nothing waits, or when no model is loaded to
    // transcribe with).
    void whenIdle(std::function<void()> callback);

private:
    struct Loaded {
        std::shared_ptr<Recognizer> recognizer;
        std::optional<QString> error;
    };

    void loadOnExecutor(const QString& model, const Progress& progress, const LoadDone& done);
    std::optional<QString> cachedModelFolder(const QString& model) const;
    Loaded prepare(const QString& model, const std::optional<QString>& localPath,
                   const std::optional<QString>& cachedFolder, const Progress& progress,
                   const NoticeCallback& notice);
    // A closing look's decode, kept until the utterance it looked at takes it.
    struct ClosingLook {
        std::uint64_t closing = 0;
        QStringList results;
        bool failed = false;
        double seconds = 0;
    };

    void drain();
    void transcribeNext();
    void decodeChunk(const std::shared_ptr<Chunk>& chunk);
    void finishFromLook(const std::shared_ptr<Chunk>& chunk, const ClosingLook& look);
    void lookFinished(const std::shared_ptr<Cancellation>& stop, std::uint64_t closing,
                      QStringList results, bool failed, double seconds, double cpuSeconds,
                      const LookCallback& done);
    void report(Speaker who, const QStringList& results);
    void abandonLook();
    // On the recognizer worker: decodes with `stop` as the recognizer's stop for this decode.
    QStringList decodeLook(Recognizer& recognizer, const std::vector<float>& audio,
                           const std::shared_ptr<Cancellation>& stop);

    std::shared_ptr<RecognizerProvider> m_provider;
    const QString m_modelsDirectory;
    const Clock m_clock;
    const DecodingOptions m_options;

    // Executor state.
    std::shared_ptr<Recognizer> m_whisper;
    std::optional<QString> m_loadedModel;
    std::deque<Chunk> m_pending;
    bool m_draining = false;
    bool m_busy = false;
    bool m_stopping = false;
    std::optional<QString> m_retainDirectory;
    LineCallback m_onLine;
    LineCallback m_onDropped;
    BusyCallback m_onBusyChange;
    DepthCallback m_onQueueDepth;
    std::vector<std::function<void()>> m_idleWaiters;
    // The stop of the look under way, cancelled when an utterance arrives, and its number when
    // it looks into a closing silence.
    std::shared_ptr<Cancellation> m_look;
    std::uint64_t m_lookClosing = 0;
    // The last closing look's decode, until its utterance takes it or another look starts.
    std::optional<ClosingLook> m_closingLook;
    // The utterance at the head of the queue that waits for its closing look to finish.
    std::shared_ptr<Chunk> m_awaitingLook;

    // Cancelled on destruction: ends a download or a decode under way at once.
    const std::shared_ptr<Cancellation> m_shutdown = std::make_shared<Cancellation>();
    DecodedCallback m_onDecoded;
    NoticeCallback m_onModelNotice;

    // Declared last so that they go first: the recognizer worker ends before the executor.
    SerialQueue m_executor;
    std::unique_ptr<SerialQueue> m_recognizerWorker;
};

} // namespace quillet
