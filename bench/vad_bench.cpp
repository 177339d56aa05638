// Throughput of the voice-activity gate on speech-like input in 1,600-sample blocks (100 ms).
// The "realtime" counter is how many seconds of audio one second of one core gets through.
#include "audio/VADGate.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

// One minute alternating between 1.5 s of a loud tone and 0.8 s of near silence, so that the
// gate opens, fills, closes and emits all the time.
std::vector<float> speechLike() {
    std::vector<float> samples(16000 * 60);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const bool loud = (i % 36800) < 24000;
        samples[i] = (loud ? 0.2f : 0.002f) * float(std::sin(double(i) * 0.07));
    }
    return samples;
}

void BM_VADGateProcess(benchmark::State& state) {
    const std::vector<float> samples = speechLike();
    const auto block = std::size_t(state.range(0));
    quillet::VADGate gate;
    std::size_t utterances = 0;
    for (auto _ : state) {
        for (std::size_t at = 0; at + block <= samples.size(); at += block)
            if (auto out = gate.process(std::span(samples).subspan(at, block)))
                utterances += out->size() > 0;
    }
    benchmark::DoNotOptimize(utterances);
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(samples.size()));
    state.counters["realtime"] = benchmark::Counter(
        double(state.iterations()) * double(samples.size()) / 16000.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_VADGateProcess)->Arg(160)->Arg(1600)->Arg(4800)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
