#include <QGuiApplication>
#include <QQuickWindow>

#include <gtest/gtest.h>

// The Nook's offscreen tests: a QGuiApplication on the offscreen platform with Qt Quick's
// software renderer, so views are laid out and drawn without a display.
// Qt's desktop integration keeps a D-Bus connection for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
