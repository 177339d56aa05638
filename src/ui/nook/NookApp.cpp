#include "ui/nook/NookApp.h"

#include "core/EventLoopScheduler.h"
#include "core/JsonPreferencesStore.h"
#include "core/ProductFolder.h"
#include "core/SignalWatcher.h"
#include "ui/nook/NookPanelController.h"

#include <QGuiApplication>
#include <QQuickWindow>

#include <cstdio>
#include <cstring>

namespace quillet::nook {

bool isPanelLaunch(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--demo") != 0 && std::strcmp(argv[i], "--listen") != 0)
            return false;
    return true;
}

static bool hasDisplay() {
    return qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY")
           || qEnvironmentVariableIsSet("QT_QPA_PLATFORM");
}

int runPanel(int argc, char** argv, const SessionSurroundings& surroundings) {
    if (!hasDisplay()) {
        std::fprintf(stderr, "quillet: no display to open the Nook on (try \"quillet demo\" in a terminal)\n");
        return 1;
    }
    // The panel is small and mostly still: the software renderer draws it everywhere, also
    // on machines and virtual displays without a GPU.
    if (!qEnvironmentVariableIsSet("QT_QUICK_BACKEND"))
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Quillet"));
    QGuiApplication::setOrganizationDomain(QStringLiteral("quillet.app"));
    QGuiApplication::setQuitOnLastWindowClosed(false);

    EventLoopScheduler scheduler;
    JsonPreferencesStore preferences(ProductFolder::preferencesFile());
    NookPanelController controller({&scheduler, &preferences, ProductFolder::logsDirectory(),
                                    ProductFolder::banksDirectory(), BankSources::standard(),
                                    ProductFolder::unpreppedFile(), createWindowSystem(),
                                    createGlobalHotKey(), surroundings(), createDesktopAppearance()});
    SignalWatcher interruptions; // quitting through the event loop lets the log drain
    QObject::connect(&interruptions, &SignalWatcher::received, &app, &QGuiApplication::quit);
    controller.bootstrap(QGuiApplication::arguments());
    return QGuiApplication::exec();
}

} // namespace quillet::nook
