// The settings window's interface-thread costs, drawn with Qt Quick's software renderer
// offscreen: opening the window again after the first time (to its first frame), and a
// microphone level update on the Audio tab's meter during the microphone test, at the pace
// the test delivers them. A full frame is rendered and read back per level update, so that
// figure is an upper bound of what the meter costs on screen.
#include "core/JsonPreferencesStore.h"
#include "core/VirtualScheduler.h"
#include "records/SessionLog.h"
#include "session/FakeAudio.h"
#include "session/SessionViewModel.h"
#include "ui/settings/SettingsModel.h"
#include "ui/settings/SettingsWindow.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace quillet;

namespace {

struct Settings {
    Settings()
        : vm(
              AnswerBank{
                  {Answer{"a", "Tell me about yourself.", {"about yourself"}, {{"Beat", {"key"}}}}},
                  std::nullopt},
              &log, dir.filePath("banks"), services())
        , model(vm,
                {dir.filePath("logs"), dir.filePath("unprepped.jsonl"), dir.filePath("bank.json"),
                 dir.filePath("bin")},
                nullptr)
        , window(model) {}
    SessionServices services() {
        SessionServices s{
            &scheduler, &preferences, {dir.filePath("bank.json"), dir.filePath("shipped.json")}};
        s.audio = &audio;
        return s;
    }
    // Opens the window and runs the event loop until its first frame is on screen.
    void openToFirstFrame() {
        bool drawn = false;
        QMetaObject::Connection connection;
        if (window.view())
            connection =
                QObject::connect(window.view(), &QQuickWindow::frameSwapped, [&] { drawn = true; });
        window.open();
        if (!connection)
            connection =
                QObject::connect(window.view(), &QQuickWindow::frameSwapped, [&] { drawn = true; });
        while (!drawn)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QObject::disconnect(connection);
    }
    QTemporaryDir dir;
    VirtualScheduler scheduler;
    JsonPreferencesStore preferences{dir.filePath("preferences.json")};
    SessionLog log{dir.filePath("logs"), [this] { return scheduler.now(); }};
    test::FakeAudioSystem audio;
    SessionViewModel vm;
    settings::SettingsModel model;
    settings::SettingsWindow window;
};

// Opens the window again and again after the first time, timing each opening to its first
// frame. With `fullFrame` the whole window is also drawn again and read back: the offscreen
// renderer only redraws what changed, a window manager's fresh expose does not.
void reopenSettings(benchmark::State& state, bool fullFrame) {
    Settings s;
    s.openToFirstFrame(); // the first opening builds the window
    s.window.view()->hide();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        s.openToFirstFrame();
        if (fullFrame)
            benchmark::DoNotOptimize(s.window.view()->grabWindow());
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        s.window.view()->hide();
        QCoreApplication::processEvents();
    }
}

void BM_ReopenSettingsToFirstFrame(benchmark::State& state) {
    reopenSettings(state, false);
}
BENCHMARK(BM_ReopenSettingsToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ReopenSettingsWithAFullFrame(benchmark::State& state) {
    reopenSettings(state, true);
}
BENCHMARK(BM_ReopenSettingsWithAFullFrame)->UseManualTime()->Unit(benchmark::kMillisecond);

// One level from the test microphone: handed to the main thread, published, bound into the
// meter, the gate badge and the level text, and a frame drawn.
void BM_MeterLevelUpdate(benchmark::State& state) {
    Settings s;
    s.openToFirstFrame();
    s.window.view()->rootObject()->findChild<QQuickItem*>("tabs")->setProperty("currentIndex", 1);
    s.vm.setMicTesting(true);
    s.scheduler.advance(0);
    QCoreApplication::processEvents();
    test::FakeMicCapture& mic = s.audio.testMic();
    float level = 0.0f;
    for (auto _ : state) {
        level = level > 0.06f ? 0.001f : level + 0.007f; // rises past the threshold, falls back
        mic.push(std::vector<float>(533, level));        // 1/30 s of audio
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(s.window.view()->grabWindow());
    }
}
BENCHMARK(BM_MeterLevelUpdate)->Unit(benchmark::kMillisecond);

} // namespace
