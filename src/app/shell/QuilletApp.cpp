#include "app/shell/QuilletApp.h"

#include "app/shell/MenuContent.h"
#include "app/shell/SingleInstance.h"
#include "app/shell/TrayIcon.h"
#include "app/shell/UpdateDialog.h"
#include "app/update/UpdaterController.h"
#include "core/EventLoopScheduler.h"
#include "core/JsonPreferencesStore.h"
#include "core/ProductFolder.h"
#include "core/SignalWatcher.h"
#include "records/desktop/XdgFileOpener.h"
#include "session/engine/MockTranscriptDriver.h"
#include "ui/nook/NookModel.h"
#include "ui/nook/NookPanelController.h"
#include "ui/settings/ColorScheme.h"
#include "ui/settings/FileRevealer.h"
#include "ui/settings/SettingsModel.h"
#include "ui/settings/SettingsWindow.h"

#include <QApplication>
#include <QDBusConnection>
#include <QIcon>
#include <QPalette>
#include <QQuickWindow>

#include <cstdio>
#include <utility>

namespace quillet::shell {

namespace {

bool hasDisplay() {
    return qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY") ||
           qEnvironmentVariableIsSet("QT_QPA_PLATFORM");
}

QStringList launchOptions(const QStringList& arguments) {
    QStringList options;
    for (const QString& argument : arguments.mid(1))
        if (argument == QLatin1String("--demo") || argument == QLatin1String("--listen"))
            options.append(argument);
    return options;
}

// The settings window's dark colours, for the widgets' dialogs.
QPalette darkPalette() {
    QPalette palette;
    const QColor window(0x24, 0x24, 0x24), base(0x30, 0x30, 0x30), text(0xf2, 0xf2, 0xf2);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, window);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, base);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::ToolTipBase, base);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, QColor(0xa8, 0xa8, 0xa8));
    palette.setColor(QPalette::Highlight, QColor(0x62, 0xa0, 0xea));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, QColor(0x62, 0xa0, 0xea));
    palette.setColor(QPalette::Light, QColor(0x4a, 0x4a, 0x4a));
    palette.setColor(QPalette::Midlight, QColor(0x3a, 0x3a, 0x3a));
    palette.setColor(QPalette::Mid, QColor(0x4a, 0x4a, 0x4a));
    palette.setColor(QPalette::Dark, QColor(0x1c, 0x1c, 0x1c));
    palette.setColor(QPalette::Shadow, Qt::black);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, QColor(0xa8, 0xa8, 0xa8));
    return palette;
}

} // namespace

int runApplication(int argc, char** argv, const nook::SessionSurroundings& surroundings) {
    if (!hasDisplay()) {
        std::fprintf(
            stderr,
            "quillet: no display to open the Nook on (try \"quillet demo\" in a terminal)\n");
        return 1;
    }
    // The panel and the settings are small and mostly still: the software renderer draws them
    // everywhere, also on machines and virtual displays without a GPU.
    if (!qEnvironmentVariableIsSet("QT_QUICK_BACKEND"))
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillet"));
    QApplication::setOrganizationDomain(QStringLiteral("quillet.app"));
    QApplication::setQuitOnLastWindowClosed(false);
    // The settings window and every dialog carry the application's icon.
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("app.quillet"), TrayIcon::icon()));

    // A Quillet already runs for this product folder: it takes over this launch's options.
    const QString socket = SingleInstance::socketPath(ProductFolder::root());
    const QStringList options = launchOptions(QApplication::arguments());
    if (SingleInstance::handOver(socket, options)) {
        std::printf("[Instance] Quillet is already running; handed it over%s%s\n",
                    options.isEmpty() ? "" : " ", qPrintable(options.join(QLatin1Char(' '))));
        return 0;
    }
    SingleInstance instance;
    instance.listen(socket);

    EventLoopScheduler scheduler;
    JsonPreferencesStore preferences(ProductFolder::preferencesFile());
    nook::NookPanelController controller(
        {&scheduler, &preferences, ProductFolder::logsDirectory(), ProductFolder::banksDirectory(),
         BankSources::standard(), ProductFolder::unpreppedFile(), nook::createWindowSystem(),
         nook::createGlobalHotKey(), surroundings(), nook::createDesktopAppearance()});
    SessionViewModel& vm = controller.vm();
    // Start-up order: the panel controller's one-time bootstrap (hotkeys, notifications; its
    // launch steps wait for the event loop), then the settings window and the menu.
    controller.bootstrap(QApplication::arguments());
    const auto playDemo = [&controller] {
        controller.raisePanel();
        controller.mock().play(demoScript(), controller.vm().engine());
    };

    XdgFileOpener folderOpener;
    settings::DesktopFileRevealer revealer(QDBusConnection::sessionBus(), &folderOpener);
    settings::SettingsModel settingsModel(
        vm,
        {ProductFolder::logsDirectory(), ProductFolder::unpreppedFile(), ProductFolder::bankFile(),
         QApplication::applicationDirPath()},
        &revealer);
    settingsModel.setDemoHandler(playDemo);
    settings::SettingsWindow settingsWindow(settingsModel);
    // The settings window follows the desktop's light or dark preference; the Nook stays dark.
    // Its dialogs (update checks) follow the same preference through the widgets' palette.
    const QPalette lightPalette = QApplication::palette();
    settings::PortalColorScheme colorScheme(
        QDBusConnection::sessionBus(), [&settingsModel, lightPalette](bool dark) {
            settingsModel.setDark(dark);
            QApplication::setPalette(dark ? darkPalette() : lightPalette);
        });
    controller.model().setSettingsHandler([&settingsWindow] { settingsWindow.open(); });
    update::UpdaterController updater(vm, scheduler, preferences,
                                      {update::feedUrl(), update::currentVersion()});
    QObject::connect(&updater, &update::UpdaterController::userCheckFinished, &app,
                     &showCheckOutcome);
    MenuContent menu(vm, updater,
                     {[&controller] { controller.raisePanel(); },
                      [&settingsWindow] { settingsWindow.open(); }, playDemo,
                      [&updater] { updater.checkForUpdates(); }, [] { QApplication::quit(); }});
    TrayIcon tray(menu.menu());

    // A later launch: the Nook comes to the front and obeys its options, as at launch.
    QObject::connect(&instance, &SingleInstance::launched, &app, [&](const QStringList& later) {
        controller.raisePanel();
        if (later.contains(QLatin1String("--demo")))
            playDemo();
        if (later.contains(QLatin1String("--listen")) &&
            vm.status().kind != Status::Kind::listening)
            vm.startListening();
    });

    SignalWatcher interruptions; // quitting through the event loop lets the log drain
    QObject::connect(&interruptions, &SignalWatcher::received, &app, &QApplication::quit);
    updater.start();
    return QApplication::exec();
}

} // namespace quillet::shell
