#include "session/ListeningPipeline.h"

#include "core/ProductFolder.h"
#include "records/SessionLog.h"
#include "session/InputRouting.h"
#include "session/ModelChoice.h"
#include "session/engine/SessionFacts.h"
#include "speech/Transcriber.h"

namespace quillet {

namespace {

const QString kMicrophoneDenied =
    QStringLiteral("Microphone access denied — allow it in your desktop's privacy settings "
                   "(Settings › Privacy › Microphone).");
const QString kNoListening = QStringLiteral(
    "Listening needs the sound server and a speech recognizer, and this run has neither.");
const QString kMeasuringSpeed = QStringLiteral("Measuring this machine's speed…");

// Early cards: the interviewer's open utterance is looked at once it holds this much audio, and
// again after each further step.
constexpr double kFirstLookSeconds = 1.0;
constexpr double kLookStepSeconds = 0.7;

bool isLoading(const Status& status) {
    return status.kind == Status::Kind::downloadingModel ||
           status.kind == Status::Kind::preparingModel;
}

} // namespace

ListeningPipeline::ListeningPipeline(ListeningServices services, ModelChoice& models,
                                     InputRouting& routing, const SessionFacts& facts,
                                     SessionLog& log, Settings& settings, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_models(models)
    , m_routing(routing)
    , m_facts(facts)
    , m_log(log)
    , m_settings(settings) {
    if (m_services.recognizers)
        m_transcriber = std::make_unique<Transcriber>(m_services.recognizers,
                                                      m_services.modelsDirectory.isEmpty()
                                                          ? ProductFolder::modelsDirectory()
                                                          : m_services.modelsDirectory);
    if (m_services.audio)
        m_mic = m_services.audio->makeMicCapture();
    applyGateTuning();
}

ListeningPipeline::~ListeningPipeline() {
    // No worker may call back into a pipeline that is going away: stop the captures, then let
    // the queue finish with callbacks that do nothing.
    stopCaptures();
    if (m_transcriber) {
        m_transcriber->setOnLine({});
        m_transcriber->setOnDropped({});
        m_transcriber->setOnBusyChange({});
        m_transcriber->setOnQueueDepth({});
        m_transcriber->setOnDecoded({});
        m_transcriber.reset();
    }
}

void ListeningPipeline::onMainThread(std::function<void()> job) {
    // Queued on this object: a call still pending when the pipeline is destroyed is dropped.
    QMetaObject::invokeMethod(this, std::move(job), Qt::QueuedConnection);
}

void ListeningPipeline::setStatus(Status status) {
    assign(m_status, std::move(status), &ListeningPipeline::statusChanged);
}

void ListeningPipeline::setSystemAudioNotice(const QString& notice) {
    assign(m_systemAudioNotice, notice, &ListeningPipeline::systemAudioNoticeChanged);
}

// --- settings ----------------------------------------------------------------------------------

void ListeningPipeline::setEarlyCards(bool on) {
    m_settings.write(Setting::earlyCards, on);
    assign(m_earlyCards, on, &ListeningPipeline::earlyCardsChanged);
}
void ListeningPipeline::setKeepSessionAudio(bool on) {
    m_settings.write(Setting::keepSessionAudio, on);
    assign(m_keepSessionAudio, on, &ListeningPipeline::keepSessionAudioChanged);
}
void ListeningPipeline::setDebriefEnabled(bool on) {
    m_settings.write(Setting::debriefEnabled, on);
    assign(m_debriefEnabled, on, &ListeningPipeline::debriefEnabledChanged);
}
void ListeningPipeline::setVadThreshold(float threshold) {
    m_settings.write(Setting::vadThreshold, threshold);
    assign(m_vadThreshold, threshold, &ListeningPipeline::vadThresholdChanged);
    applyGateTuning();
}
void ListeningPipeline::setVadTrailingSilence(double seconds) {
    m_settings.write(Setting::vadTrailingSilence, seconds);
    assign(m_vadTrailingSilence, seconds, &ListeningPipeline::vadTrailingSilenceChanged);
    m_models.setTrailingSilence(seconds);
    applyGateTuning();
}

void ListeningPipeline::applyGateTuning() {
    m_micVAD.setSpeechThreshold(m_vadThreshold);
    m_micVAD.setTrailingSilence(m_vadTrailingSilence);
    m_sysVAD.setTrailingSilence(m_vadTrailingSilence);
}

// --- starting ----------------------------------------------------------------------------------

void ListeningPipeline::toggleListening() {
    if (std::exchange(m_listenAfterWarmLoad, false))
        return; // asked twice while the warm load runs: the second withdraws the first
    if (listening())
        stopListening();
    else
        startListening();
}

void ListeningPipeline::startListening() {
    if (m_warmLoading && isLoading(m_status)) {
        m_listenAfterWarmLoad = true; // started as soon as the model is ready
        return;
    }
    if (m_status.kind != Status::Kind::idle && m_status.kind != Status::Kind::failed)
        return; // a load or a session is already under way
    if (!m_services.audio || !m_transcriber)
        return setStatus(Status::failed(kNoListening));
    if (!m_services.audio->microphoneAccessGranted())
        return setStatus(Status::failed(kMicrophoneDenied));
    setStatus(firstLoadStatus());
    m_lastDecodeSeconds = 0; // the model may be another: looks are tried until it is timed
    wireTranscriber();
    if (m_keepSessionAudio) {
        const QString audio = m_services.audioDirectory.isEmpty() ? ProductFolder::audioDirectory()
                                                                  : m_services.audioDirectory;
        m_transcriber->setRetainDirectory(audio + QStringLiteral("/session-") +
                                          fileStamp(m_services.scheduler->now()));
    } else {
        m_transcriber->setRetainDirectory(std::nullopt);
    }
    loadModel(true);
}

void ListeningPipeline::wireTranscriber() {
    m_transcriber->setOnLine([this](Speaker who, const QString& text) {
        onMainThread([this, who, text] { emit lineHeard(who, text); });
    });
    m_transcriber->setOnDropped([this](Speaker who, const QString& text) {
        onMainThread([this, who, text] { m_log.dropped(who, text); });
    });
    m_transcriber->setOnBusyChange([this](bool busy) {
        onMainThread([this, busy] {
            assign(m_transcribing, busy, &ListeningPipeline::transcribingChanged);
        });
    });
    m_transcriber->setOnDecoded([this](Speaker who, const Transcriber::Decoded& decoded) {
        UtteranceTiming timing{who,
                               {},
                               decoded.gate.closingSilence,
                               decoded.queueWait,
                               decoded.decode,
                               std::nullopt,
                               std::nullopt};
        const auto speechEnd =
            decoded.gate.closedAt - std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                        std::chrono::duration<double>(decoded.gate.closingSilence));
        onMainThread([this, timing, speechEnd, at = decoded.finishedAt]() mutable {
            if (timing.who == Speaker::them && m_earlyCardAt)
                timing.earlyCardLead =
                    std::chrono::duration<double>(speechEnd - *std::exchange(m_earlyCardAt, {}))
                        .count();
            m_lastDecodeSeconds = timing.decode;
            if (listening())
                m_models.decoded(timing.decode);
            utteranceDecoded(timing, at);
        });
    });
    m_transcriber->setOnQueueDepth([this](int depth) {
        onMainThread([this, depth] {
            assign(m_transcriptionBacklog, depth, &ListeningPipeline::transcriptionBacklogChanged);
            if (listening())
                m_models.backlog(depth);
        });
    });
}

// What a load shows first: the measurement when one comes before it, else the download.
Status ListeningPipeline::firstLoadStatus() const {
    return m_models.mustMeasureFirst() ? Status::preparingModel(kMeasuringSpeed)
                                       : Status::downloadingModel(0);
}

void ListeningPipeline::loadModel(bool forListening) {
    if (m_models.mustMeasureFirst()) {
        // A session started again while the measurement runs waits for it too.
        setStatus(Status::preparingModel(kMeasuringSpeed));
        return m_models.whenMeasured(*m_transcriber, [this, forListening] {
            // A session stopped meanwhile loads nothing; a warm load always finishes.
            if (!forListening || isLoading(m_status))
                loadModel(forListening);
        });
    }
    m_transcriber->load(
        m_models.modelToLoad(),
        [this, forListening](double fraction) {
            onMainThread([this, forListening, fraction] {
                // Progress only moves a load that is still showing; a warm load never turns a
                // session that started meanwhile back into a download.
                if (!isLoading(m_status) || (!forListening && listening()))
                    return;
                setStatus(fraction < 1.0 ? Status::downloadingModel(std::max(0.0, fraction))
                                         : Status::preparingModel());
            });
        },
        [this, forListening](const std::optional<QString>& error) {
            onMainThread([this, forListening, error] {
                if (forListening)
                    return finishStartListening(error);
                finishWarmLoad(error);
            });
        });
}

void ListeningPipeline::finishStartListening(const std::optional<QString>& loadError) {
    if (!isLoading(m_status)) {
        // Stopped while the model was loading: keep the model, start nothing.
        if (!loadError)
            m_models.markReady();
        return;
    }
    if (loadError)
        return setStatus(Status::failed(*loadError));
    m_models.markReady();
    m_routing.sessionStarting();
    if (std::optional<MicError> error = startMicrophone()) {
        stopCaptures();
        return setStatus(Status::failed(error->description()));
    }
    startCallAudio();
    m_models.sessionStarted();
    setStatus(Status::listening());
}

void ListeningPipeline::warmLoad() {
    if (m_status.kind != Status::Kind::idle || m_models.modelReady() || !m_transcriber)
        return;
    m_warmLoading = true;
    setStatus(firstLoadStatus());
    loadModel(false);
}

void ListeningPipeline::finishWarmLoad(const std::optional<QString>& error) {
    m_warmLoading = false;
    const bool listenNow = std::exchange(m_listenAfterWarmLoad, false);
    if (error)
        return setStatus(Status::failed(*error));
    m_models.markReady();
    if (!isLoading(m_status))
        return;
    setStatus(Status::idle());
    if (listenNow)
        startListening(); // the model is loaded: this passes quickly through its load
}

// --- the two channels --------------------------------------------------------------------------

// On a capture's thread: the gate closed an utterance just now.
void ListeningPipeline::enqueueUtterance(std::vector<float> audio, Speaker who,
                                         std::int64_t closingSilence) {
    const ChunkTiming timing{std::chrono::steady_clock::now(),
                             double(closingSilence) / VADGate::kSampleRate};
    onMainThread([this, audio = std::move(audio), who, timing]() mutable {
        m_transcriber->enqueue(std::move(audio), who, timing);
    });
}

// On the call capture's thread, after a block that left the gate's utterance open: once it holds
// a second of audio, and again after each further 0.7 s, the queue is asked to look at it. Only
// while the words go on: in the silence that closes an utterance its whole decode is moments
// away.
void ListeningPipeline::lookAtOpenUtterance() {
    constexpr auto kFirstLook = std::size_t(VADGate::kSampleRate * kFirstLookSeconds);
    constexpr auto kLookStep = std::size_t(VADGate::kSampleRate * kLookStepSeconds);
    const std::size_t held = m_sysVAD.bufferedSamples();
    if (held < m_lookedAtSamples)
        m_lookedAtSamples = 0; // the gate dropped what it held: a new utterance
    if (held < kFirstLook || (m_lookedAtSamples > 0 && held < m_lookedAtSamples + kLookStep) ||
        !m_sysVAD.hearsSpeech())
        return;
    m_lookedAtSamples = held;
    const std::span<const float> open = m_sysVAD.openUtterance();
    onMainThread([this, audio = std::vector<float>(open.begin(), open.end())]() mutable {
        if (!m_earlyCards || !listening())
            return;
        // A model whose decodes outlast the longest utterance less the first look's wait can
        // never finish a look before the utterance closes and abandons it; whisper.cpp stops
        // only between its stages, so the abandoned look would hold up the utterance itself.
        if (m_lastDecodeSeconds > m_sysVAD.maxSegment() - kFirstLookSeconds)
            return;
        m_transcriber->look(std::move(audio), [this](const QString& partial) {
            onMainThread([this, partial] { lookedAt(partial); });
        });
    });
}

// The interviewer's words so far: handed on for a card now. Nothing else of a line happens
// here; the finished utterance is heard as usual.
void ListeningPipeline::lookedAt(const QString& partial) {
    if (partial.isEmpty() || !m_earlyCards || !listening())
        return;
    emit openUtteranceHeard(partial);
}

void ListeningPipeline::cardSurfaced() {
    m_lastCardAt = std::chrono::steady_clock::now();
}

void ListeningPipeline::earlyCardShown() {
    m_earlyCardAt = m_lastCardAt;
}

// The queue reports each decode just before its line, both in order on the main thread; an
// utterance that gave no line is reported as such when the next one is decoded.
void ListeningPipeline::utteranceDecoded(UtteranceTiming timing,
                                         std::chrono::steady_clock::time_point decodedAt) {
    if (m_pendingTiming)
        emit utteranceTimed(m_pendingTiming->timing);
    m_pendingTiming = PendingTiming{std::move(timing), decodedAt};
}

void ListeningPipeline::lineSettled(Speaker who, const QString& text) {
    if (!m_pendingTiming || m_pendingTiming->timing.who != who)
        return;
    UtteranceTiming timing = std::move(m_pendingTiming->timing);
    timing.text = text;
    if (m_lastCardAt >= m_pendingTiming->decodedAt)
        timing.matchToCard =
            std::chrono::duration<double>(m_lastCardAt - m_pendingTiming->decodedAt).count();
    m_pendingTiming.reset();
    emit utteranceTimed(timing);
}

} // namespace quillet
