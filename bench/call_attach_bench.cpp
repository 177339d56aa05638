// How much of a call application's sound the capture misses when the application opens a
// new stream, and when a playing stream is moved to another output, against a private
// PulseAudio daemon. A tone stands for the speech; the figures are the seconds of it that
// never reached the capture. Runs each case four times (or the count given as argument).
#include "audio/PrivatePulseServer.h"
#include "audio/pulse/PulseAppCapture.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <thread>

using namespace quillet;
using namespace std::chrono_literals;

namespace {

const test::PrivatePulseServer::Identity kZoom{"ZOOM VoiceEngine", "zoom"};

// The seconds of tone among everything delivered: 10 ms frames loud enough to be the tone.
class Heard {
public:
    void add(const std::vector<float>& block) {
        std::lock_guard lock(m_mutex);
        m_pending.insert(m_pending.end(), block.begin(), block.end());
        while (m_pending.size() >= 160) {
            double sum = 0;
            for (std::size_t i = 0; i < 160; ++i)
                sum += double(m_pending[i]) * m_pending[i];
            if (std::sqrt(sum / 160) > 0.1)
                ++m_loudFrames;
            m_pending.erase(m_pending.begin(), m_pending.begin() + 160);
        }
    }
    double takeSeconds() {
        std::lock_guard lock(m_mutex);
        const double seconds = m_loudFrames * 0.01;
        m_loudFrames = 0;
        m_pending.clear();
        return seconds;
    }

private:
    std::mutex m_mutex;
    std::vector<float> m_pending;
    int m_loudFrames = 0;
};

int sinkInputIndex(test::PrivatePulseServer& server) {
    const QByteArray listing = server.pactl(
        {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sink-inputs")});
    return listing.isEmpty() ? -1 : listing.split('\t').first().toInt();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::atoi(argv[1]) : 4;
    test::PrivatePulseServer server;
    if (!server.ok()) {
        std::fprintf(stderr, "bench_call_attach: %s\n", qPrintable(server.error()));
        return 1;
    }
    // Zoom runs all along, between its streams too, as during a call.
    const QString binary = server.file(QStringLiteral("zoom"));
    QFile::copy(QStringLiteral("/bin/sleep"), binary);
    QProcess zoom;
    zoom.start(binary, {QStringLiteral("600")});
    zoom.waitForStarted();

    Heard heard;
    pulse::PulseAppCapture capture;
    capture.onSamples = [&heard](const std::vector<float>& block) { heard.add(block); };
    if (const auto error = capture.start(*CallApp::withBundleID(QStringLiteral("us.zoom.xos")))) {
        std::fprintf(stderr, "call: %s\n", qPrintable(error->description()));
        return 1;
    }

    const double question = 1.5;
    const QString questionTone = server.tone(300, question, 0.3);
    std::printf("fresh stream, a %.1f s question:", question);
    double freshLost = 0;
    for (int run = 0; run < runs; ++run) {
        heard.takeSeconds();
        {
            const auto player = server.play(questionTone, kZoom);
            std::this_thread::sleep_for(std::chrono::duration<double>(question + 1.5));
        }
        std::this_thread::sleep_for(500ms);
        const double lost = std::max(0.0, question - heard.takeSeconds());
        freshLost += lost;
        std::printf(" %.2f", lost);
    }
    std::printf(" s lost (mean %.2f s)\n", freshLost / runs);

    const double playing = 8.0;
    const QString longTone = server.tone(300, playing, 0.3);
    std::printf("stream moved to another output 3 s in, %.0f s of sound:", playing);
    double moveLost = 0;
    for (int run = 0; run < runs; ++run) {
        heard.takeSeconds();
        const auto player = server.play(longTone, kZoom, QStringLiteral("speakers"));
        server.waitForPlaybackStreams(1);
        std::this_thread::sleep_for(3s);
        const QString index = QString::number(sinkInputIndex(server));
        const double before = heard.takeSeconds();
        server.pactl({QStringLiteral("move-sink-input"), index, QStringLiteral("headphones")});
        std::this_thread::sleep_for(std::chrono::duration<double>(playing - 3 + 1.5));
        const double after = heard.takeSeconds();
        // A sink renders ahead of real time, so what is heard before and after the move does
        // not split at the move itself; the whole stream's loss is what counts.
        const double lost = std::max(0.0, playing - before - after);
        moveLost += lost;
        std::printf(" %.2f", lost);
    }
    std::printf(" s lost in all (mean %.2f s)\n", moveLost / runs);
    capture.stop();
    zoom.kill();
    zoom.waitForFinished();
    return 0;
}
