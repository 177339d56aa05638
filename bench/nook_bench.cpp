// The interface thread's cost of the Nook's frequent updates, drawn with Qt Quick's software
// renderer offscreen: a microphone level update on the pill, and a beat ticking on a 12-beat
// card. A full frame is rendered and read back per iteration, so the figures are an upper
// bound of what the panel costs on screen. Then the memory of 30 minutes of the demo looping.
#include "core/JsonPreferencesStore.h"
#include "core/VirtualScheduler.h"
#include "records/SessionLog.h"
#include "session/engine/MockTranscriptDriver.h"
#include "session/SessionViewModel.h"
#include "ui/nook/NookModel.h"
#include "ui/nook/NookWindow.h"

#include <QFile>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace quillet;

namespace {

struct Nook {
    explicit Nook(AnswerBank bank)
        : vm(std::move(bank), &log, dir.filePath("banks"),
             SessionServices{&scheduler,
                             &preferences,
                             {dir.filePath("bank.json"), dir.filePath("shipped.json")}})
        , model(vm, scheduler)
        , view(nook::createNookView(model)) {
        view->show();
        frame();
    }
    void frame() {
        QCoreApplication::processEvents();
        // Views that were swapped out go with deferred deletes, which the running event loop
        // performs and processEvents alone does not.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        benchmark::DoNotOptimize(view->grabWindow());
    }
    QTemporaryDir dir;
    VirtualScheduler scheduler;
    JsonPreferencesStore preferences{dir.filePath("preferences.json")};
    SessionLog log{dir.filePath("logs"), [this] { return scheduler.now(); }};
    SessionViewModel vm;
    nook::NookModel model;
    std::unique_ptr<QQuickView> view;
};

AnswerBank twelveBeatBank() {
    Answer a{
        "long", "Walk me through a system you designed end to end.", {"system you designed"}, {}};
    for (int i = 0; i < 12; ++i)
        a.beats.append(
            {QStringLiteral("Point %1: a beat of ordinary length that wraps onto a second line "
                            "on the card when it is drawn at full size")
                 .arg(i),
             {QStringLiteral("key%1").arg(i)}});
    // The demo's card, so that the demo loop surfaces and ticks it.
    Answer incident{"incident",
                    "Tell me about a time something broke in production.",
                    {"broke in production"},
                    {}};
    for (const char* key : {"deploy", "log in", "rolled back", "migration", "ci check", "lesson"})
        incident.beats.append(
            {QStringLiteral("Say something about %1").arg(key), {QString::fromLatin1(key)}});
    return AnswerBank{{a, incident}, std::nullopt};
}

void BM_LevelUpdateOnThePill(benchmark::State& state) {
    Nook nook(twelveBeatBank());
    for (auto _ : state) {
        emit nook.vm.micLevelChanged(); // what every level update from the microphone does
        nook.frame();
    }
}
BENCHMARK(BM_LevelUpdateOnThePill)->Unit(benchmark::kMillisecond);

void BM_BeatTickOnATwelveBeatCard(benchmark::State& state) {
    Nook nook(twelveBeatBank());
    nook.vm.ingest(Speaker::them, "tell me about a system you designed");
    nook.frame();
    int beat = 0;
    for (auto _ : state) {
        nook.vm.toggleBeat(beat); // ticked, then unticked on the next round
        nook.frame();
        beat = (beat + 1) % 12;
    }
}
BENCHMARK(BM_BeatTickOnATwelveBeatCard)->Unit(benchmark::kMillisecond);

long residentKiB() {
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return 0;
}

// 30 minutes of the demo, back to back on virtual time, drawing a frame after each line.
// Reports the resident memory after the first and after the last 5 minutes.
void BM_ThirtyMinuteDemoLoop(benchmark::State& state) {
    for (auto _ : state) {
        Nook nook(twelveBeatBank());
        MockTranscriptDriver driver(nook.scheduler);
        long afterFive = 0;
        const int plays = 30 * 60 / 20; // the demo lasts about 18 s; one play every 20 s
        for (int play = 0; play < plays; ++play) {
            driver.play(demoScript(), nook.vm.engine());
            for (int step = 0; step < 20; ++step) {
                nook.scheduler.advance(1.0);
                nook.frame();
            }
            nook.vm.dismissCard();
            if (play == plays / 6)
                afterFive = residentKiB();
        }
        state.counters["rss_after_5min_KiB"] = double(afterFive);
        state.counters["rss_after_30min_KiB"] = double(residentKiB());
        state.counters["transcript_lines"] = double(nook.vm.lines().size());
    }
}
BENCHMARK(BM_ThirtyMinuteDemoLoop)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace
