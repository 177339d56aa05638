// CPU cost of listening: the microphone and one call application captured at once, both
// converted to 16 kHz mono, for a minute (or the seconds given as the first argument),
// against a private PulseAudio daemon. Reports this process's CPU time as a fraction of
// one core; the sound server and the fake applications are other processes.
#include "audio/PrivatePulseServer.h"
#include "audio/pulse/PulseAppCapture.h"
#include "audio/pulse/PulseMicCapture.h"

#include <QCoreApplication>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

using namespace quillet;

namespace {

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) {
        return double(t.tv_sec) + double(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
    test::PrivatePulseServer server;
    if (!server.ok()) {
        std::fprintf(stderr, "bench_audio_capture: %s\n", qPrintable(server.error()));
        return 1;
    }
    // A call playing at 48 kHz stereo, as call applications do, and a microphone hearing a
    // 44.1 kHz stereo source (the server's default): both need resampling and downmixing.
    const auto call =
        server.play(server.tone(440, seconds + 10, 0.3, 48000, 2), {"ZOOM VoiceEngine", "zoom"});
    const auto voice = server.play(server.tone(220, seconds + 10, 0.3, 48000, 2),
                                   {"Voice", "voice"}, QStringLiteral("micfeed"));
    server.waitForPlaybackStreams(2);

    std::atomic<std::size_t> micSamples{0};
    std::atomic<std::size_t> callSamples{0};
    std::atomic<int> micBlocks{0};
    std::atomic<int> callBlocks{0};
    pulse::PulseMicCapture mic;
    pulse::PulseAppCapture capture;
    mic.onSamples = [&](const std::vector<float>& block) {
        micSamples += block.size();
        ++micBlocks;
    };
    capture.onSamples = [&](const std::vector<float>& block) {
        callSamples += block.size();
        ++callBlocks;
    };
    if (const auto error = mic.start(std::nullopt)) {
        std::fprintf(stderr, "mic: %s\n", qPrintable(error->description()));
        return 1;
    }
    if (const auto error = capture.start(*CallApp::withBundleID(QStringLiteral("us.zoom.xos")))) {
        std::fprintf(stderr, "call: %s\n", qPrintable(error->description()));
        return 1;
    }

    const double cpuBefore = cpuSeconds();
    const auto wallBefore = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double cpu = cpuSeconds() - cpuBefore;
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
    capture.stop();
    mic.stop();

    std::printf("audio capture, microphone + call application, %.0f s: CPU %.3f s = %.2f %% of "
                "one core (target < 2 %%); delivered %.1f s mic in %d blocks, %.1f s call audio in "
                "%d blocks\n",
                wall, cpu, 100.0 * cpu / wall, double(micSamples) / 16000.0, int(micBlocks),
                double(callSamples) / 16000.0, int(callBlocks));
    return 0;
}
