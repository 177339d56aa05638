#pragma once

#include "audio/EchoCanceller.h"

#include <memory>

namespace webrtc {
class AudioProcessing;
}

namespace quillet {

// The echo canceller of webrtc-audio-processing (the one PulseAudio's echo-cancel module
// uses): its extended filter for the long echoes of a room, and its own delay estimate on top
// of the one it is told, since the sound server's latencies are only roughly known. Nothing
// else of the library runs: no gain control (it would pump the user's level between
// utterances and upset the gate's threshold) and no noise suppression.
class WebRtcEchoCanceller final : public EchoCanceller {
public:
    WebRtcEchoCanceller();
    ~WebRtcEchoCanceller() override;
    WebRtcEchoCanceller(const WebRtcEchoCanceller&) = delete;
    WebRtcEchoCanceller& operator=(const WebRtcEchoCanceller&) = delete;

    void analyzeReference(ConstFrame frame) override;
    void processMicrophone(Frame frame, int delayMs) override;

    static EchoCancellerFactory factory();

private:
    std::unique_ptr<webrtc::AudioProcessing> m_processing;
};

} // namespace quillet
