#pragma once

#include "audio/AudioSystem.h"

#include <QList>

#include <memory>

namespace quillet::test {

// A microphone that records whatever the test pushes into it.
class FakeMicCapture final : public MicCapture {
public:
    std::optional<MicError> start(const std::optional<QString>& sourceName) override {
        starts.append(sourceName.value_or(QStringLiteral("(default)")));
        if (failNextStart) {
            auto error = std::exchange(failNextStart, std::nullopt);
            return error;
        }
        m_running = true;
        return std::nullopt;
    }
    void stop() override { m_running = false; }
    bool running() const override { return m_running; }
    float level() const override { return 0; }

    void push(const std::vector<float>& block) {
        if (m_running && onSamples)
            onSamples(block);
    }
    void endByItself(const MicError& error) {
        m_running = false;
        if (onStopped)
            onStopped(error);
    }

    QStringList starts;
    std::optional<MicError> failNextStart;

private:
    bool m_running = false;
};

class FakeSystemAudioCapture final : public SystemAudioCapture {
public:
    explicit FakeSystemAudioCapture(std::optional<CaptureError> failure)
        : m_failure(std::move(failure)) {}
    std::optional<CaptureError> start(const CallApp& app) override {
        if (m_failure)
            return m_failure;
        m_target = app;
        return std::nullopt;
    }
    void stop() override { m_target.reset(); }
    bool running() const override { return m_target.has_value(); }
    std::optional<CallApp> target() const override { return m_target; }
    int streamCount() const override { return running() ? 1 : 0; }

    void push(const std::vector<float>& block) {
        if (running() && onSamples)
            onSamples(block);
    }
    void endByItself(const std::optional<CaptureError>& error) {
        m_target.reset();
        if (onStopped)
            onStopped(error);
    }

private:
    std::optional<CaptureError> m_failure;
    std::optional<CallApp> m_target;
};

// The sound server: devices, defaults, what runs, and captures the test can drive. The
// captures it made stay reachable (the controller owns them; they outlive no test).
class FakeAudioSystem final : public AudioSystem {
public:
    QList<AudioDevice> allDevices() override { return devices; }
    std::optional<QString> systemDefaultInputUID() override { return defaultInput; }
    std::optional<QString> systemDefaultOutputUID() override { return defaultOutput; }
    bool setSystemDefaultOutput(const AudioDevice& device) override {
        if (refuseOutputSwitch)
            return false;
        defaultOutput = device.uid;
        return true;
    }
    bool microphoneAccessGranted() override { return accessGranted; }
    RunningSoftware runningSoftware() override { return running; }
    std::optional<QString> unreachableReason() override { return serverDown; }
    std::unique_ptr<ServerWatch> watchServer(std::function<void()> changed) override {
        serverChanged = std::move(changed);
        return std::make_unique<ServerWatch>();
    }
    std::unique_ptr<ServerWatch> watchPlayback(std::function<void()> opened) override {
        playbackOpened = std::move(opened);
        // The watch ends with its owner's interest: what it calls is dropped with it.
        struct Watch final : ServerWatch {
            std::function<void()>& call;
            explicit Watch(std::function<void()>& c)
                : call(c) {}
            ~Watch() override { call = nullptr; }
        };
        return std::make_unique<Watch>(playbackOpened);
    }
    std::unique_ptr<MicCapture> makeMicCapture() override {
        auto mic = std::make_unique<FakeMicCapture>();
        mics.append(mic.get());
        return mic;
    }
    std::unique_ptr<SystemAudioCapture> makeSystemAudioCapture() override {
        auto capture = std::make_unique<FakeSystemAudioCapture>(captureFailure);
        captures.append(capture.get());
        return capture;
    }

    // The controller makes the live microphone first, then the test one.
    FakeMicCapture& liveMic() { return *mics.at(0); }
    FakeMicCapture& testMic() { return *mics.at(1); }
    FakeSystemAudioCapture& lastCapture() { return *captures.last(); }

    QList<AudioDevice> devices;
    std::optional<QString> defaultInput;
    std::optional<QString> defaultOutput;
    bool refuseOutputSwitch = false;
    bool accessGranted = true;
    RunningSoftware running;
    std::optional<CaptureError> captureFailure;
    std::optional<QString> serverDown;    // the reason, while the server is unreachable
    std::function<void()> serverChanged;  // what the watch calls, as from the server's thread
    std::function<void()> playbackOpened; // while a playback watch lives: a stream was opened
    QList<FakeMicCapture*> mics;
    QList<FakeSystemAudioCapture*> captures;
};

} // namespace quillet::test
