#include "session/ListeningPipeline.h"

#include "core/ProductFolder.h"
#include "records/SessionLog.h"
#include "session/InputRouting.h"
#include "session/ModelChoice.h"
#include "session/engine/SessionFacts.h"
#include "speech/Transcriber.h"

#include <algorithm>
#include <cmath>

namespace quillet {

namespace {

const QString kMicrophoneDenied =
    QStringLiteral("Microphone access denied — allow it in your desktop's privacy settings "
                   "(Settings › Privacy › Microphone).");
const QString kNoListening = QStringLiteral(
    "Listening needs the sound server and a speech recognizer, and this run has neither.");
const QString kMeasuringSpeed = QStringLiteral("Measuring this machine's speed…");

// Early cards: the interviewer's open utterance is looked at once it holds this much audio, and
// again after each further step. The step follows what a look costs: never under the shortest,
// never taking more than the share of a core below for the looks while the interviewer speaks,
// and never keeping the recognizer busy more than half the time, so that on a loaded machine,
// where each look takes longer, they come less often; but never so seldom that a cue in the
// first half of a long question misses its look. Before any look was timed, the usual step.
constexpr double kFirstLookSeconds = 1.0;
constexpr double kUsualLookStepSeconds = 0.7;
constexpr double kShortestLookStepSeconds = 0.35;
constexpr double kLongestLookStepSeconds = 1.5;
constexpr double kLookCpuShare = 0.10;
constexpr double kLookBusyShare = 0.5;
// How much the latest look counts in the smoothed cost.
constexpr double kLookCostWeight = 0.3;
// A look into the closing silence: once the gate has heard this much silence after speech, the
// utterance so far is decoded at once; when the gate then closes on silence alone, that decode
// is the utterance's, and its line comes without the wait for a second one.
constexpr double kClosingLookSilence = 0.15;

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
    , m_settings(settings)
    , m_lookStepSamples(std::size_t(VADGate::sampleCount(kUsualLookStepSeconds))) {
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
        m_transcriber->setOnModelNotice({});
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
    m_lookSeconds = 0;       // and paced afresh
    m_lookCpuSeconds = 0;
    m_lookStepSamples.store(std::size_t(VADGate::sampleCount(kUsualLookStepSeconds)));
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
        onMainThread([this, who, text] {
            emit lineHeard(who, text, std::exchange(m_heardSpan[int(who)], std::nullopt));
        });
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
                               decoded.fromClosingLook,
                               std::nullopt,
                               std::nullopt};
        const auto speechEnd =
            decoded.gate.closedAt - std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                        std::chrono::duration<double>(decoded.gate.closingSilence));
        const double speechSeconds = std::max(0.0, decoded.audioSeconds - timing.speechEndToClose);
        const bool timed = decoded.gate.closedAt.time_since_epoch().count() != 0;
        onMainThread([this, timing, speechEnd, speechSeconds, timed,
                      at = decoded.finishedAt]() mutable {
            if (timed) {
                // The gate's steady clock on the wall clock the session's records keep.
                const double ago =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - speechEnd)
                        .count();
                const QDateTime end = m_services.scheduler->now().addMSecs(-qint64(ago * 1000.0));
                m_heardSpan[int(timing.who)] =
                    SpeechSpan{end.addMSecs(-qint64(speechSeconds * 1000.0)), speechSeconds};
            }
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
    // Another process fetching or converting the same model: this load waits for it, and says so.
    m_transcriber->setOnModelNotice([this](const QString& notice) {
        onMainThread([this, notice] {
            if (isLoading(m_status))
                setStatus(Status::preparingModel(notice));
        });
    });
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
    if (loadError) {
        m_models.loadFailed(*loadError);
        return setStatus(Status::failed(*loadError));
    }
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
    if (error) {
        m_models.loadFailed(*error);
        return setStatus(Status::failed(*error));
    }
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
                                         std::int64_t closingSilence, std::uint64_t closingLook) {
    ChunkTiming timing{std::chrono::steady_clock::now(),
                       double(closingSilence) / VADGate::kSampleRate};
    timing.closingLook = closingLook;
    onMainThread([this, audio = std::move(audio), who, timing]() mutable {
        m_transcriber->enqueue(std::move(audio), who, timing);
    });
}

// On the call capture's thread: one block of the interviewer's audio through the gate, and
// the looks at the utterance it keeps open. The microphone's words are never looked at: the
// user knows what they said.
void ListeningPipeline::callAudioBlock(const std::vector<float>& block) {
    std::optional<VADGate::Utterance> utterance = m_sysVAD.process(block);
    if (utterance || !m_sysVAD.isSpeaking()) { // closed, emitted or dropped, or never opened
        m_lookedAtSamples = 0;
        const std::uint64_t closing = std::exchange(m_closingLook, 0);
        if (utterance)
            enqueueUtterance(std::move(*utterance), Speaker::them, m_sysVAD.closingSilenceSamples(),
                             closing);
        return;
    }
    if (m_sysVAD.hearsSpeech()) {
        m_closingLook = 0; // the words went on: what the closing look saw is not all of them
        lookAtOpenUtterance();
    } else {
        lookIntoClosingSilence();
    }
}

// On the call capture's thread, while the interviewer speaks: once the open utterance holds a
// second of audio, and again after each further step, the queue is asked to look at it.
void ListeningPipeline::lookAtOpenUtterance() {
    constexpr auto kFirstLook = std::size_t(VADGate::kSampleRate * kFirstLookSeconds);
    const std::size_t step = m_lookStepSamples.load(std::memory_order_relaxed);
    const std::size_t held = m_sysVAD.bufferedSamples();
    if (held < m_lookedAtSamples)
        m_lookedAtSamples = 0; // the gate dropped what it held: a new utterance
    if (held < kFirstLook || (m_lookedAtSamples > 0 && held < m_lookedAtSamples + step))
        return;
    m_lookedAtSamples = held;
    const std::span<const float> open = m_sysVAD.openUtterance();
    askToLook(std::vector<float>(open.begin(), open.end()), 0);
}

// On the call capture's thread, in the silence after speech: once, after kClosingLookSilence,
// the utterance so far is looked at, unless the gate would drop it for too little speech.
void ListeningPipeline::lookIntoClosingSilence() {
    if (m_closingLook != 0 ||
        m_sysVAD.silentSamples() < VADGate::sampleCount(kClosingLookSilence) ||
        !m_sysVAD.holdsEnoughSpeech())
        return;
    m_closingLook = ++m_closingLooks;
    const std::span<const float> open = m_sysVAD.openUtterance();
    askToLook(std::vector<float>(open.begin(), open.end()), m_closingLook);
}

// Looks during speech are early cards; the look into the closing silence is also the start of
// the utterance's own decode, so it runs with early cards off too (its card then waits for the
// line, as every card does).
void ListeningPipeline::askToLook(std::vector<float> audio, std::uint64_t closing) {
    onMainThread([this, audio = std::move(audio), closing]() mutable {
        if ((!m_earlyCards && closing == 0) || !listening())
            return;
        // A model whose decodes outlast the longest utterance less the first look's wait can
        // never finish a look before the utterance closes and abandons it; whisper.cpp stops
        // only between its stages, so the abandoned look would hold up the utterance itself.
        if (m_lastDecodeSeconds > m_sysVAD.maxSegment() - kFirstLookSeconds)
            return;
        m_transcriber->look(
            std::move(audio),
            [this](const Transcriber::Look& look) {
                onMainThread([this, look] {
                    paceLooks(look.seconds, look.cpuSeconds);
                    lookedAt(look.text);
                });
            },
            closing);
    });
}

// The interviewer's words so far: handed on for a card now. Nothing else of a line happens
// here; the utterance's line comes as usual (from the closing look's words when only silence
// followed them).
void ListeningPipeline::lookedAt(const QString& partial) {
    if (partial.isEmpty() || !m_earlyCards || !listening())
        return;
    emit openUtteranceHeard(partial);
}

// The step between early looks, from the smoothed cost of the looks so far.
void ListeningPipeline::paceLooks(double seconds, double cpuSeconds) {
    if (!std::isfinite(seconds) || !std::isfinite(cpuSeconds) || seconds <= 0)
        return;
    const auto smooth = [](double& kept, double latest) {
        kept = kept > 0 ? kept + kLookCostWeight * (latest - kept) : latest;
    };
    smooth(m_lookSeconds, seconds);
    smooth(m_lookCpuSeconds, std::max(0.0, cpuSeconds));
    const double step =
        std::clamp(std::max({kShortestLookStepSeconds, m_lookCpuSeconds / kLookCpuShare,
                             m_lookSeconds / kLookBusyShare}),
                   kShortestLookStepSeconds, kLongestLookStepSeconds);
    m_lookStepSamples.store(std::size_t(VADGate::sampleCount(step)), std::memory_order_relaxed);
}

void ListeningPipeline::cardSurfaced() {
    m_lastCardAt = std::chrono::steady_clock::now();
}

void ListeningPipeline::earlyCardShown() {
    m_earlyCardAt = m_lastCardAt;
    m_lookCardAt = m_lastCardAt;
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
    // A card a look brought up is the look's, even when it came just after the decode's end
    // (a look into the closing silence finishing as the gate closed).
    if (m_lastCardAt >= m_pendingTiming->decodedAt && m_lastCardAt != m_lookCardAt)
        timing.matchToCard =
            std::chrono::duration<double>(m_lastCardAt - m_pendingTiming->decodedAt).count();
    m_pendingTiming.reset();
    emit utteranceTimed(timing);
}

} // namespace quillet
