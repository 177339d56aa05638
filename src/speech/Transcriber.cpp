#include "speech/Transcriber.h"

#include "core/AppIdentity.h"
#include "speech/ModelCatalog.h"
#include "speech/RetainedAudio.h"
#include "speech/TranscriptFilter.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>

#include <cstdio>
#include <ctime>

namespace quillet {
namespace {

constexpr std::size_t kWarmUpSamples = 8000; // half a second of silence

void printDiagnostic(const QString& message) {
    std::fprintf(stdout, "[Transcriber] %s\n", message.toUtf8().constData());
    std::fflush(stdout);
}

QString describe(const std::exception& error) {
    if (const auto* speech = dynamic_cast<const SpeechError*>(&error))
        return speech->description();
    return QString::fromUtf8(error.what());
}

double seconds(std::chrono::steady_clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

// Processor time of the whole process so far: a decode's threads and whatever ran beside them.
double processCpuSeconds() {
    timespec now{};
    if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now) != 0)
        return 0;
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

void reportProgress(const Transcriber::Progress& progress, double fraction) {
    if (progress)
        progress(fraction);
}

} // namespace

Transcriber::Transcriber(std::shared_ptr<RecognizerProvider> provider, QString modelsDirectory,
                         Clock clock, DecodingOptions options)
    : m_provider(std::move(provider))
    , m_modelsDirectory(std::move(modelsDirectory))
    , m_clock(clock ? std::move(clock) : Clock(&QDateTime::currentDateTimeUtc))
    , m_options(std::move(options))
    , m_executor(std::string(kAppIdentifier) + ".transcriber")
    , m_recognizerWorker(
          std::make_unique<SerialQueue>(std::string(kAppIdentifier) + ".transcriber.recognizer")) {
    // What a run killed part-way through a download left behind, before anything is fetched.
    if (m_provider)
        m_recognizerWorker->post([provider = m_provider, folder = m_modelsDirectory] {
            provider->removeLeftovers(folder);
        });
}

Transcriber::~Transcriber() {
    // A download under way is cancelled (its part file removed) and a decode abandoned, so
    // that the job the recognizer is running ends at once; its result is discarded. From
    // here on the executor starts no recognizer work and reports nothing.
    m_shutdown->cancel();
    m_executor.sync([this] { m_stopping = true; });
    m_recognizerWorker.reset();
}

void Transcriber::setOnLine(LineCallback callback) {
    m_executor.post(
        [this, callback = std::move(callback)]() mutable { m_onLine = std::move(callback); });
}

void Transcriber::setOnDropped(LineCallback callback) {
    m_executor.post(
        [this, callback = std::move(callback)]() mutable { m_onDropped = std::move(callback); });
}

void Transcriber::setOnBusyChange(BusyCallback callback) {
    m_executor.post(
        [this, callback = std::move(callback)]() mutable { m_onBusyChange = std::move(callback); });
}

void Transcriber::setOnQueueDepth(DepthCallback callback) {
    m_executor.post(
        [this, callback = std::move(callback)]() mutable { m_onQueueDepth = std::move(callback); });
}

void Transcriber::setOnDecoded(DecodedCallback callback) {
    m_executor.post(
        [this, callback = std::move(callback)]() mutable { m_onDecoded = std::move(callback); });
}

void Transcriber::setOnModelNotice(NoticeCallback callback) {
    m_executor.post([this, callback = std::move(callback)]() mutable {
        m_onModelNotice = std::move(callback);
    });
}

void Transcriber::setRetainDirectory(std::optional<QString> folder) {
    m_executor.post([this, folder = std::move(folder)] {
        m_retainDirectory = folder;
        if (folder)
            QDir().mkpath(*folder); // a failure shows later as files that cannot be written
    });
}

void Transcriber::load(const QString& model, Progress progress, LoadDone done) {
    m_executor.post([this, model, progress = std::move(progress), done = std::move(done)] {
        loadOnExecutor(model, progress, done);
    });
}

void Transcriber::loadOnExecutor(const QString& model, const Progress& progress,
                                 const LoadDone& done) {
    if (m_whisper && m_loadedModel == model) {
        reportProgress(progress, 1.0);
        if (done)
            done(std::nullopt);
        return;
    }
    if (m_stopping)
        return;
    const QFileInfo local(model);
    const std::optional<QString> localPath =
        local.isAbsolute() && local.exists() ? std::optional(model) : std::nullopt;
    const std::optional<QString> cached = localPath ? std::nullopt : cachedModelFolder(model);

    m_recognizerWorker->post(
        [this, model, localPath, cached, progress, done, notice = m_onModelNotice] {
            Loaded loaded = prepare(model, localPath, cached, progress, notice);
            m_executor.post([this, model, loaded = std::move(loaded), done] {
                if (!loaded.error) {
                    m_whisper = loaded.recognizer;
                    m_loadedModel = model;
                }
                if (m_stopping)
                    return;
                if (done)
                    done(loaded.error);
                if (!loaded.error)
                    drain(); // utterances queued while the model was loading
            });
        });
}

void Transcriber::measureSpeed(double gateWait, RecognizerProvider::SpeedProgress progress,
                               LoadDone done) {
    m_executor.post([this, gateWait, progress = std::move(progress), done = std::move(done)] {
        if (m_stopping)
            return;
        m_recognizerWorker->post([this, gateWait, progress, done] {
            std::optional<QString> error;
            try {
                m_provider->measureSpeed(gateWait, progress, m_shutdown);
            } catch (const std::exception& failure) {
                error = describe(failure);
            }
            m_executor.post([this, error, done] {
                if (!m_stopping && done)
                    done(error);
            });
        });
    });
}

std::optional<QString> Transcriber::cachedModelFolder(const QString& model) const {
    // An unreadable or missing folder lists as empty: the model is then downloaded.
    const QDir repository(ModelCatalog::repositoryFolder(m_modelsDirectory));
    const QStringList entries =
        repository.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    for (const QString& entry : entries) {
        if (!entry.endsWith(model))
            continue;
        // A folder with nothing visible in it (a download that never completed) caches nothing.
        const QFileInfo info(repository.filePath(entry));
        if (info.isDir() && QDir(info.filePath()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot))
            continue;
        return info.filePath();
    }
    return std::nullopt;
}

// Runs on the recognizer worker: everything here may block for a long time.
Transcriber::Loaded Transcriber::prepare(const QString& model,
                                         const std::optional<QString>& localPath,
                                         const std::optional<QString>& cachedFolder,
                                         const Progress& progress, const NoticeCallback& notice) {
    Loaded loaded;
    try {
        if (localPath) {
            reportProgress(progress, 1.0);
            loaded.recognizer = m_provider->create(*localPath);
        } else {
            if (cachedFolder) {
                reportProgress(progress, 1.0);
                try {
                    loaded.recognizer = m_provider->create(*cachedFolder);
                } catch (const std::exception& error) {
                    printDiagnostic(QStringLiteral("cached model failed to load, re-fetching: ") +
                                    describe(error));
                }
            }
            if (!loaded.recognizer) {
                ModelRequest request = ModelCatalog::request(model, m_modelsDirectory);
                request.cancellation = m_shutdown;
                request.notice =
                    notice ? notice : [](const QString& text) { printDiagnostic(text); };
                const QString folder = m_provider->download(
                    request, [&progress](double fraction) { reportProgress(progress, fraction); });
                reportProgress(progress, 1.0);
                loaded.recognizer = m_provider->create(folder);
            }
        }
        if (!loaded.recognizer)
            throw SpeechError(QStringLiteral("the model could not be loaded"));
        loaded.recognizer->stopWhen(m_shutdown);
    } catch (const std::exception& error) {
        loaded.recognizer.reset();
        loaded.error = describe(error);
        return loaded;
    }
    // The first decode pays the model's one-time costs; take them before the first utterance.
    try {
        const std::vector<float> silence(kWarmUpSamples, 0.0f);
        loaded.recognizer->transcribe(silence, m_options);
    } catch (...) {
    }
    return loaded;
}

void Transcriber::enqueue(std::vector<float> audio, Speaker who, ChunkTiming timing) {
    if (timing.closedAt == std::chrono::steady_clock::time_point{})
        timing.closedAt = std::chrono::steady_clock::now();
    m_executor.post([this, chunk = Chunk{std::move(audio), who, timing}]() mutable {
        // The utterance whose closing silence the look under way decodes lets it run: that
        // decode is its own.
        if (!(chunk.timing.closingLook != 0 && chunk.timing.closingLook == m_lookClosing))
            abandonLook();
        m_pending.push_back(std::move(chunk));
        if (!m_busy) {
            m_busy = true;
            if (m_onBusyChange)
                m_onBusyChange(true);
        }
        if (m_onQueueDepth)
            m_onQueueDepth(static_cast<int>(m_pending.size()));
        drain();
    });
}

void Transcriber::look(std::vector<float> audio, LookCallback done, std::uint64_t closing) {
    m_executor.post([this, audio = std::move(audio), done = std::move(done), closing]() mutable {
        if (m_busy || !m_whisper || m_stopping || audio.empty())
            return;
        if (m_look) {
            if (closing == 0)
                return;    // early looks never pile up behind one another
            abandonLook(); // the closing silence holds all the words the look under way has
        }
        auto stop = std::make_shared<Cancellation>();
        m_look = stop;
        m_lookClosing = closing;
        m_closingLook.reset();
        m_recognizerWorker->post([this, recognizer = m_whisper, audio = std::move(audio), stop,
                                  closing, done]() mutable {
            QStringList results;
            bool failed = false;
            const double cpuBefore = processCpuSeconds();
            const auto started = std::chrono::steady_clock::now();
            try {
                results = decodeLook(*recognizer, audio, stop);
            } catch (...) {
                // Abandoned (its stop is cancelled, checked later) or failed: no words.
                failed = true;
            }
            const double wall = seconds(std::chrono::steady_clock::now() - started);
            const double cpu = std::max(0.0, processCpuSeconds() - cpuBefore);
            m_executor.post([this, stop, closing, results = std::move(results), failed, wall, cpu,
                             done]() mutable {
                lookFinished(stop, closing, std::move(results), failed, wall, cpu, done);
            });
        });
    });
}

void Transcriber::lookFinished(const std::shared_ptr<Cancellation>& stop, std::uint64_t closing,
                               QStringList results, bool failed, double wall, double cpu,
                               const LookCallback& done) {
    if (m_look == stop) {
        m_look.reset();
        m_lookClosing = 0;
    }
    // Cancelled means an utterance arrived (or the queue is going away) since the look began:
    // its text is already out of date. An utterance that took the look is never cancelled
    // but by the shutdown.
    if (stop->cancelled() || m_stopping)
        return;
    const QString text = TranscriptFilter::joinResults(results);
    if (done)
        done(Look{TranscriptFilter::isNoise(text) ? QString() : text, wall, cpu});
    if (closing == 0)
        return;
    const ClosingLook finished{closing, std::move(results), failed, wall};
    if (m_awaitingLook && m_awaitingLook->timing.closingLook == closing)
        return finishFromLook(std::exchange(m_awaitingLook, nullptr), finished);
    m_closingLook = finished;
}

QStringList Transcriber::decodeLook(Recognizer& recognizer, const std::vector<float>& audio,
                                    const std::shared_ptr<Cancellation>& stop) {
    if (stop->cancelled())
        return {}; // abandoned while it waited: a recognizer that cannot stop early never starts
    // Shutting down stops the look too; the recognizer goes back to the shutdown's stop after.
    const int key = m_shutdown->onCancel([stop] { stop->cancel(); });
    recognizer.stopWhen(stop);
    const auto restore = qScopeGuard([&] {
        recognizer.stopWhen(m_shutdown);
        m_shutdown->remove(key);
    });
    return recognizer.transcribe(audio, m_options);
}

void Transcriber::abandonLook() {
    if (!m_look || m_awaitingLook) // a look an utterance waits for is that utterance's decode
        return;
    std::exchange(m_look, nullptr)->cancel();
    m_lookClosing = 0;
}

void Transcriber::whenIdle(std::function<void()> callback) {
    m_executor.post([this, callback = std::move(callback)]() mutable {
        if (!m_busy || !m_whisper || m_stopping)
            return callback();
        m_idleWaiters.push_back(std::move(callback));
    });
}

void Transcriber::drain() {
    if (m_draining || !m_whisper || m_stopping)
        return; // a running loop picks up what was queued; without a model it waits for load
    m_draining = true;
    transcribeNext();
}

// One turn of the drain loop: takes the next utterance and hands it to the recognizer, whose
// result comes back here as the next turn. The loop ends when nothing waits.
void Transcriber::transcribeNext() {
    if (m_stopping) {
        m_draining = false;
        return;
    }
    if (m_pending.empty()) {
        m_draining = false;
        if (m_busy) {
            m_busy = false;
            if (m_onBusyChange)
                m_onBusyChange(false);
        }
        for (const auto& waiter : std::exchange(m_idleWaiters, {}))
            waiter();
        return;
    }
    auto chunk = std::make_shared<Chunk>(std::move(m_pending.front()));
    m_pending.pop_front();
    if (m_onQueueDepth)
        m_onQueueDepth(static_cast<int>(m_pending.size()));
    if (m_retainDirectory)
        RetainedAudio::write(*m_retainDirectory, m_clock(), chunk->who, chunk->audio);

    // An utterance looked at in its closing silence, with nothing but silence after the look,
    // reads as the look read it: no second decode.
    if (const std::uint64_t closing = chunk->timing.closingLook; closing != 0) {
        if (m_closingLook && m_closingLook->closing == closing)
            return finishFromLook(chunk, *std::exchange(m_closingLook, std::nullopt));
        if (m_look && m_lookClosing == closing) {
            m_awaitingLook = chunk; // the look's end goes on with the loop
            return;
        }
    }
    decodeChunk(chunk);
}

void Transcriber::decodeChunk(const std::shared_ptr<Chunk>& chunk) {
    m_recognizerWorker->post([this, recognizer = m_whisper, chunk] {
        QStringList results;
        std::optional<QString> error;
        Decoded decoded{chunk->timing};
        decoded.audioSeconds = double(chunk->audio.size()) / 16000.0;
        const auto started = std::chrono::steady_clock::now();
        decoded.queueWait = seconds(started - chunk->timing.closedAt);
        try {
            results = recognizer->transcribe(chunk->audio, m_options);
        } catch (const std::exception& failure) {
            error = describe(failure);
        } catch (...) {
            error = QStringLiteral("the recognizer failed");
        }
        decoded.finishedAt = std::chrono::steady_clock::now();
        decoded.decode = seconds(decoded.finishedAt - started);
        m_executor.post([this, who = chunk->who, results = std::move(results), error, decoded] {
            if (m_stopping)
                return transcribeNext();
            if (m_onDecoded)
                m_onDecoded(who, decoded);
            if (error)
                printDiagnostic(*error); // the utterance is given up; the loop goes on
            else
                report(who, results);
            transcribeNext();
        });
    });
}

// The utterance's line from its closing look. The decode began before the gate closed, so the
// wait in the queue comes out negative by as much: the two still add up to the time from the
// close to the text.
void Transcriber::finishFromLook(const std::shared_ptr<Chunk>& chunk, const ClosingLook& look) {
    if (m_stopping)
        return transcribeNext();
    if (look.failed)
        return decodeChunk(chunk); // the look gave no text: the utterance is decoded after all
    Decoded decoded{chunk->timing};
    decoded.audioSeconds = double(chunk->audio.size()) / 16000.0;
    decoded.finishedAt = std::chrono::steady_clock::now();
    decoded.decode = look.seconds;
    decoded.fromClosingLook = true;
    decoded.queueWait = seconds(decoded.finishedAt - chunk->timing.closedAt) - look.seconds;
    if (m_onDecoded)
        m_onDecoded(chunk->who, decoded);
    report(chunk->who, look.results);
    transcribeNext();
}

void Transcriber::report(Speaker who, const QStringList& results) {
    const QString text = TranscriptFilter::joinResults(results);
    if (text.isEmpty())
        return;
    const LineCallback& callback = TranscriptFilter::isNoise(text) ? m_onDropped : m_onLine;
    if (callback)
        callback(who, text);
}

} // namespace quillet
