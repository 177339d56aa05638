#pragma once

#include "audio/AudioSystem.h"

namespace quillet::pulse {

// The sound server through libpulse, which serves PulseAudio and PipeWire's PulseAudio
// server alike. Each call opens a short-lived connection of its own.
class PulseAudioSystem final : public AudioSystem {
public:
    QList<AudioDevice> allDevices() override;
    std::optional<QString> systemDefaultInputUID() override;
    std::optional<QString> systemDefaultOutputUID() override;
    bool setSystemDefaultOutput(const AudioDevice& device) override;
    bool microphoneAccessGranted() override;
    RunningSoftware runningSoftware() override;
    std::optional<QString> unreachableReason() override;
    std::unique_ptr<ServerWatch> watchServer(std::function<void()> changed) override;
    std::unique_ptr<ServerWatch> watchPlayback(std::function<void()> opened) override;
    std::unique_ptr<MicCapture> makeMicCapture() override;
    std::unique_ptr<SystemAudioCapture> makeSystemAudioCapture() override;

private:
    std::optional<QString> defaultUID(bool input);
};

} // namespace quillet::pulse
