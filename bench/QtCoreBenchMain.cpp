// The entry of the engine's benchmarks: Google Benchmark inside a QCoreApplication, which the
// session log's queue and Qt's file and locale code expect.
#include <QCoreApplication>

#include <benchmark/benchmark.h>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
