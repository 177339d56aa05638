#pragma once

#include "speech/Recognizer.h"

#include <QString>
#include <QStringList>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace quillet::test {

// A recognizer provider that plays a script: each decode returns the next scripted results or
// throws the next scripted error, and can be held until the test lets it go.
class ScriptedProvider : public RecognizerProvider {
public:
    struct Reply {
        QStringList results;
        std::optional<QString> error;
        static Reply says(QStringList results) { return {std::move(results), std::nullopt}; }
        static Reply fails(QString error) { return {{}, std::move(error)}; }
    };

    // Decodes wait while held (the warm-up never does).
    void hold();
    void release();
    // Waits until a decode is waiting on the hold.
    void waitUntilHeld();
    // From now on held decodes wait for the release even when their stop is cancelled, as a
    // recognizer that cannot stop early does.
    void ignoreStops();
    // Waits (at most 10 s) until a decode gave up on its stop with `event` ("stopped:N").
    bool waitForEvent(const QString& event);

    void script(std::vector<Reply> replies);
    // Creating from these paths fails.
    void failCreateFrom(const QString& path);
    void failDownload(const QString& description);

    // What happened, in order: "download:ID", "create:PATH", "decode:N" (N samples),
    // "stopped:N" (that decode gave up on its stop).
    QStringList events() const;
    int decodes() const;

    // Measuring this machine's speed gives `record`, kept for measuredSpeed() from then on;
    // until this is called the provider cannot measure.
    void measuresSpeedAs(MachineSpeed::Record record);

    // "measure" and "fell-behind:ID P95" join the events.
    QString download(const ModelRequest& request, const Progress& progress) override;
    std::unique_ptr<Recognizer> create(const QString& modelPath) override;
    std::optional<MachineSpeed::Record> measuredSpeed() const override;
    bool canMeasureSpeed() const override;
    MachineSpeed::Record measureSpeed(double gateWait, const SpeedProgress& progress,
                                      std::shared_ptr<const Cancellation> stop) override;
    std::optional<QString> rememberFellBehind(const QString& model, double decodeP95) override;

private:
    friend class ScriptedRecognizer;
    // Throws without a reply once `stop` is cancelled while held (or before).
    QStringList decode(std::size_t samples, const Cancellation* stop);
    void wake();

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_held = false;
    bool m_waiting = false;
    bool m_ignoreStops = false;
    std::deque<Reply> m_replies;
    QStringList m_failingPaths;
    std::optional<QString> m_downloadError;
    QStringList m_events;
    int m_decodes = 0;
    std::optional<MachineSpeed::Record> m_speedOnMeasuring;
    std::optional<MachineSpeed::Record> m_measuredSpeed;
};

} // namespace quillet::test
