// The entry of the interface's benchmarks: Google Benchmark inside a QGuiApplication on the
// offscreen platform, with Qt Quick's software renderer, so that a frame costs the same on any
// machine with or without a GPU and a display.
#include <QGuiApplication>
#include <QQuickWindow>

#include <benchmark/benchmark.h>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
