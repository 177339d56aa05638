/*
 * Implements a scripted speech provider and recognizer for tests. ScriptedProvider records
 * download, create, decode, measure and fell-behind calls as event strings, replays queued replies
 * in order and can hold decodes until they are released or cancelled. Each recognizer from create
 * passes transcribe to the provider's decode with the sample count and the Cancellation set by
 * stopWhen. One mutex guards all provider state, and the condition variable m_changed wakes
 * waiters when a decode blocks, a hold is released, a stop arrives or a decode stops.
 */
#include "ScriptedRecognizer.h"

#include <QDir>

namespace quillet::test {

class ScriptedRecognizer : public Recognizer {
public:
    explicit ScriptedRecognizer(ScriptedProvider& provider)
        : m_provider(provider) {}
    QStringList transcribe(std::span<const float> samples, const DecodingOptions&) override {
        // A held decode gives up when its stop is cancelled, as whisper.cpp's abort does.
        const std::shared_ptr<const Cancellation> stop = m_stop;
        if (!stop)
            return m_provider.decode(samples.size(), nullptr);
        // Cancelling wakes the provider so a held decode re-checks its stop; the callback is
        // removed on both return and throw so it is not left registered after this decode ends.
        const int key = stop->onCancel([this] { m_provider.wake(); });
        try {
            QStringList results = m_provider.decode(samples.size(), stop.get());
            stop->remove(key);
            return results;
        } catch (...) {
            stop->remove(key);
            throw;
        }
    }
    void stopWhen(std::shared_ptr<const Cancellation> stop) override { m_stop = std::move(stop); }

private:
    ScriptedProvider& m_provider;
    std::shared_ptr<const Cancellation> m_stop;
};

void ScriptedProvider::hold() {
    std::lock_guard lock(m_mutex);
    m_held = true;
}

void ScriptedProvider::release() {
    {
        std::lock_guard lock(m_mutex);
        m_held = false;
    }
    m_changed.notify_all();
}

void ScriptedProvider::waitUntilHeld() {
    std::unique_lock lock(m_mutex);
    // Returns once a decode is blocked in its wait; an unheld decode sets and clears m_waiting
    // without releasing the mutex, so it goes unseen.
    m_changed.wait(lock, [this] { return m_waiting; });
}

void ScriptedProvider::ignoreStops() {
    std::lock_guard lock(m_mutex);
    m_ignoreStops = true;
}

bool ScriptedProvider::waitForEvent(const QString& event) {
    std::unique_lock lock(m_mutex);
    // Checks the events before the first wait and on each wake, and gives up with false after 10
    // seconds.
    return m_changed.wait_for(lock, std::chrono::seconds(10),
                              [&] { return m_events.contains(event); });
}

void ScriptedProvider::script(std::vector<Reply> replies) {
    std::lock_guard lock(m_mutex);
    m_replies.insert(m_replies.end(), replies.begin(), replies.end());
}

void ScriptedProvider::failCreateFrom(const QString& path) {
    std::lock_guard lock(m_mutex);
    m_failingPaths.append(path);
}

void ScriptedProvider::failDownload(const QString& description) {
    std::lock_guard lock(m_mutex);
    m_downloadError = description;
}

QStringList ScriptedProvider::events() const {
    std::lock_guard lock(m_mutex);
    return m_events;
}

int ScriptedProvider::decodes() const {
    std::lock_guard lock(m_mutex);
    return m_decodes;
}

QString ScriptedProvider::download(const ModelRequest& request, const Progress& progress) {
    std::optional<QString> error;
    {
        std::lock_guard lock(m_mutex);
        m_events.append(QStringLiteral("download:") + request.model);
        error = m_downloadError;
    }
    // The download is recorded before a configured failure is thrown, so failed attempts still
    // appear in events; on success "/m" and "tiny" give "/m/downloaded/tiny".
    if (error)
        throw SpeechError(*error);
    if (progress) {
        progress(0.5);
        progress(1.0);
    }
    return request.downloadBase + QStringLiteral("/downloaded/") + request.model;
}

std::unique_ptr<Recognizer> ScriptedProvider::create(const QString& modelPath) {
    std::lock_guard lock(m_mutex);
    m_events.append(QStringLiteral("create:") + modelPath);
    if (m_failingPaths.contains(modelPath))
        throw SpeechError(QStringLiteral("not a model: ") + modelPath);
    return std::make_unique<ScriptedRecognizer>(*this);
}

void ScriptedProvider::wake() {
    { std::lock_guard lock(m_mutex); }
    m_changed.notify_all();
}

QStringList ScriptedProvider::decode(std::size_t samples, const Cancellation* stop) {
    std::unique_lock lock(m_mutex);
    m_events.append(QStringLiteral("decode:%1").arg(samples));
    if (samples == 8000) // the warm-up: silence, never held, never scripted
        return {};
    // Only decodes other than the warm-up are counted and can block, and m_waiting lets
    // waitUntilHeld see the block.
    ++m_decodes;
    m_waiting = true;
    m_changed.notify_all();
    const auto stopped = [this, stop] { return !m_ignoreStops && stop && stop->cancelled(); };
    // Blocks while held unless the stop is cancelled; with ignoreStops set only release ends the
    // wait.
    m_changed.wait(lock, [this, &stopped] { return !m_held || stopped(); });
    m_waiting = false;
    // If the hold is released and the stop cancelled before the decode wakes, the stop wins and no
    // reply is consumed.
    if (stopped()) {
        m_events.append(QStringLiteral("stopped:%1").arg(samples));
        m_changed.notify_all();
        throw SpeechError(QStringLiteral("the transcription was stopped"));
    }
    // With no replies left the result is the single line "unscripted"; otherwise replies are
    // consumed first in, first out across script calls, and a reply carrying an error is consumed
    // and then thrown.
    if (m_replies.empty())
        return {QStringLiteral("unscripted")};
    const Reply reply = m_replies.front();
    m_replies.pop_front();
    if (reply.error)
        throw SpeechError(*reply.error);
    return reply.results;
}

void ScriptedProvider::measuresSpeedAs(MachineSpeed::Record record) {
    std::lock_guard lock(m_mutex);
    m_speedOnMeasuring = std::move(record);
}

std::optional<MachineSpeed::Record> ScriptedProvider::measuredSpeed() const {
    std::lock_guard lock(m_mutex);
    return m_measuredSpeed;
}

bool ScriptedProvider::canMeasureSpeed() const {
    std::lock_guard lock(m_mutex);
    return m_speedOnMeasuring.has_value();
}

MachineSpeed::Record ScriptedProvider::measureSpeed(double, const SpeedProgress&,
                                                    std::shared_ptr<const Cancellation>) {
    std::lock_guard lock(m_mutex);
    m_events.append(QStringLiteral("measure"));
    if (!m_speedOnMeasuring)
        throw SpeechError(QStringLiteral("cannot measure"));
    // Measuring ignores its arguments and succeeds only after measuresSpeedAs, storing the result
    // so measuredSpeed reports it.
    m_measuredSpeed = m_speedOnMeasuring;
    return *m_measuredSpeed;
}

std::optional<QString> ScriptedProvider::rememberFellBehind(const QString& model,
                                                            double decodeP95) {
    std::lock_guard lock(m_mutex);
    // The percentile is written with two decimals, so model tiny and 1.234 record
    // "fell-behind:tiny 1.23".
    m_events.append(QStringLiteral("fell-behind:%1 %2").arg(model).arg(decodeP95, 0, 'f', 2));
    return std::nullopt;
}

} // namespace quillet::test
