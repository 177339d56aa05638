/*
 * Wraps one webrtc AudioProcessing instance set up for echo cancellation alone. The constructor
 * turns on the extended filter and delay-agnostic estimation, sets moderate suppression and
 * disables every other component. analyzeReference feeds the far-end signal and processMicrophone
 * cleans microphone frames in place, both as mono at kSampleRate, and each reference frame should
 * reach the canceller before the microphone frames that carry its echo.
 */
#include "audio/webrtc/WebRtcEchoCanceller.h"

#include <webrtc/common.h>
#include <webrtc/modules/audio_processing/include/audio_processing.h>

#include <array>

namespace quillet {

WebRtcEchoCanceller::WebRtcEchoCanceller() {
    webrtc::Config config;
    config.Set<webrtc::ExtendedFilter>(new webrtc::ExtendedFilter(true));
    config.Set<webrtc::DelayAgnostic>(new webrtc::DelayAgnostic(true));
    // Kept off here as well as through gain_control below.
    config.Set<webrtc::ExperimentalAgc>(new webrtc::ExperimentalAgc(false));
    m_processing.reset(webrtc::AudioProcessing::Create(config));
    webrtc::EchoCancellation& echo = *m_processing->echo_cancellation();
    // Drift compensation is left off.
    echo.enable_drift_compensation(false);
    echo.set_suppression_level(webrtc::EchoCancellation::kModerateSuppression);
    echo.Enable(true);
    m_processing->gain_control()->Enable(false);
    m_processing->noise_suppression()->Enable(false);
    m_processing->high_pass_filter()->Enable(false);
    m_processing->voice_detection()->Enable(false);
    m_processing->level_estimator()->Enable(false);
}

WebRtcEchoCanceller::~WebRtcEchoCanceller() = default;

void WebRtcEchoCanceller::analyzeReference(ConstFrame frame) {
    const webrtc::StreamConfig stream(kSampleRate, 1);
    // The library writes its output into destination; the frame is read-only, so it works on a
    // copy, and that output is discarded.
    std::array<float, kFrameSamples> copy;
    std::copy(frame.begin(), frame.end(), copy.begin());
    const float* source[] = {copy.data()};
    float* destination[] = {copy.data()};
    m_processing->ProcessReverseStream(source, stream, stream, destination);
}

void WebRtcEchoCanceller::processMicrophone(Frame frame, int delayMs) {
    const webrtc::StreamConfig stream(kSampleRate, 1);
    // The delay is set before each microphone frame, since the library applies it to the next
    // ProcessStream call.
    m_processing->set_stream_delay_ms(delayMs);
    const float* source[] = {frame.data()};
    float* destination[] = {frame.data()};
    m_processing->ProcessStream(source, stream, stream, destination);
}

EchoCancellerFactory WebRtcEchoCanceller::factory() {
    return [] { return std::make_unique<WebRtcEchoCanceller>(); };
}

} // namespace quillet
