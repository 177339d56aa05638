#include "app/shell/QuilletApp.h"

#include "app/shell/MenuContent.h"
#include "app/shell/SingleInstance.h"
#include "app/shell/TrayIcon.h"
#include "app/update/UpdaterController.h"
#include "core/EventLoopScheduler.h"
#include "core/JsonPreferencesStore.h"
#include "core/ProductFolder.h"
#include "core/SignalWatcher.h"
#include "records/Debrief.h"
#include "records/desktop/XdgFileOpener.h"
#include "session/engine/MockTranscriptDriver.h"
#include "ui/nook/NookModel.h"
#include "ui/nook/NookPanelController.h"
#include "ui/nook/NookText.h"
#include "ui/settings/ColorScheme.h"
#include "ui/settings/FileRevealer.h"
#include "ui/settings/SettingsModel.h"
#include "ui/settings/SettingsWindow.h"
#include "ui/update/UpdateDialog.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDesktopServices>
#include <QIcon>
#include <QPalette>
#include <QQuickWindow>

#include <cstdio>
#include <utility>

namespace quillet::shell {

namespace {

// The most a quit waits for a live session's last words and debrief.
constexpr double kQuitDeadlineSeconds = 5.0;

bool hasDisplay() {
    return qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY") ||
           qEnvironmentVariableIsSet("QT_QPA_PLATFORM");
}

QStringList launchOptions(const QStringList& arguments) {
    QStringList options;
    for (const QString& argument : arguments.mid(1))
        if (nook::isLaunchOption(argument))
            options.append(argument);
    return options;
}

// The settings window's dark colours, for the tray menu where it pops up as a widget.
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
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const QStringList options = launchOptions(arguments);
    // A Quillet already runs for this product folder: it takes over this launch's options.
    // Decided before anything needs a display, so that a desktop's keyboard shortcut can run
    // "quillet --pick" from anywhere.
    SingleInstance instance(ProductFolder::root());
    SingleInstance::Role role = instance.claim();
    for (int attempt = 0; role == SingleInstance::Role::second && attempt < 3; ++attempt) {
        switch (instance.handOver(options)) {
        case SingleInstance::HandOver::handed:
            std::printf("[Instance] Quillet is already running; handed it over%s%s\n",
                        options.isEmpty() ? "" : " ", qPrintable(options.join(QLatin1Char(' '))));
            return 0;
        case SingleInstance::HandOver::noAnswer:
            std::printf("[Instance] Quillet is already running (process %lld) but didn't answer "
                        "within %d seconds; not starting a second one. Try again, or end that "
                        "process.\n",
                        static_cast<long long>(instance.holderPid()),
                        SingleInstance::kPatienceMs / 1000);
            return 1;
        case SingleInstance::HandOver::nobody: // it ended meanwhile: this launch takes over
            role = instance.claim();
            break;
        }
    }
    if (role == SingleInstance::Role::second)
        return 1; // a holder that keeps ending and starting again: nothing sensible to do
    if (!hasDisplay()) {
        std::fprintf(
            stderr,
            "quillet: no display to open the Nook on (try \"quillet demo\" in a terminal)\n");
        return 1;
    }
    nook::choosePlatform();
    // The panel and the settings are small and mostly still: the software renderer draws them
    // everywhere, also on machines and virtual displays without a GPU.
    if (!qEnvironmentVariableIsSet("QT_QUICK_BACKEND"))
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillet"));
    QApplication::setOrganizationDomain(QStringLiteral("quillet.app"));
    QApplication::setQuitOnLastWindowClosed(false);
    if (role == SingleInstance::Role::first)
        instance.listen();
    if (qEnvironmentVariableIsSet("QUILLET_NOOK_TRACE"))
        std::printf("[Nook] platform: %s\n", qPrintable(QGuiApplication::platformName()));
    // The settings window and every dialog carry the application's icon.
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("app.quillet"), TrayIcon::icon()));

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

    // Every way out (the menu, the Nook, a signal at logout) ends a live session as Stop does
    // and writes its debrief, unopened: nobody is there to read it now. A second request while
    // that runs, or a drain that overruns, quits at once.
    bool quitting = false;
    const auto quitCleanly = [&vm, &scheduler, &quitting] {
        if (std::exchange(quitting, true))
            return QApplication::quit();
        scheduler.schedule(kQuitDeadlineSeconds, &vm, [] { QApplication::quit(); });
        vm.endForQuit([] { QApplication::quit(); });
    };
    controller.model().setQuitHandler(quitCleanly);

    XdgFileOpener folderOpener;
    settings::DesktopFileRevealer revealer(QDBusConnection::sessionBus(), &folderOpener);
    settings::SettingsModel settingsModel(
        vm,
        {ProductFolder::logsDirectory(), ProductFolder::unpreppedFile(), ProductFolder::bankFile(),
         QApplication::applicationDirPath()},
        &revealer);
    settingsModel.setDemoHandler(playDemo);
    settings::DesktopChoices& desktop = *settingsModel.desktop();
    desktop.usePreferences(&preferences);
    desktop.setHotKeyBindings(controller.hotKeyBindings());
    QObject::connect(&controller, &nook::NookPanelController::hotKeyBindingsChanged, &desktop,
                     [&] { desktop.setHotKeyBindings(controller.hotKeyBindings()); });
    settings::SettingsWindow settingsWindow(settingsModel);
    update::UpdateDialog updateDialog;
    // The settings window, the update dialog and the tray's widget menu follow the desktop's
    // light or dark preference; the Nook stays dark.
    const QPalette lightPalette = QApplication::palette();
    settings::PortalColorScheme colorScheme(
        QDBusConnection::sessionBus(), [&settingsModel, &updateDialog, lightPalette](bool dark) {
            settingsModel.setDark(dark);
            updateDialog.setDark(dark);
            QApplication::setPalette(dark ? darkPalette() : lightPalette);
        });
    // Opened clear of the Nook where the screen has room, which would otherwise cover its tabs.
    settingsWindow.keepClearOf([&controller] { return controller.visibleRect(); });
    controller.model().setSettingsHandler([&settingsWindow] { settingsWindow.open(); });
    update::UpdaterController updater(vm, scheduler, preferences,
                                      {update::feedUrl(), update::currentVersion()});
    // The outcome's dialog keeps clear of the Nook, which would otherwise cover it.
    updateDialog.keepClearOf([&controller] { return controller.visibleRect(); });
    QObject::connect(&updater, &update::UpdaterController::userCheckFinished, &updateDialog,
                     &update::UpdateDialog::showOutcome);
    QObject::connect(&updateDialog, &update::UpdateDialog::linkChosen, &app,
                     [](const QUrl& link) { QDesktopServices::openUrl(link); });
    MenuContent menu(
        vm, updater,
        {[&controller] { controller.raisePanel(); }, [&settingsWindow] { settingsWindow.open(); },
         playDemo, [&updater] { updater.checkForUpdates(); }, quitCleanly,
         [] { return Debrief::newestLog(ProductFolder::logsDirectory()).has_value(); }});
    TrayIcon tray(menu.menu(), {[&controller] { controller.raisePanel(); },
                                [] { nook::postHotKey(2); }}); // as Ctrl+Shift+L does
    const auto showHotKeys = [&menu, &controller] {
        const auto works = [&controller](int index) {
            const nook::HotKeyBinding binding = controller.hotKeyBindings()[size_t(index)];
            return binding == nook::HotKeyBinding::byDesktop ||
                   binding == nook::HotKeyBinding::byQuillet;
        };
        menu.showHotKeys(works(1), works(0));
    };
    showHotKeys();
    QObject::connect(&controller, &nook::NookPanelController::hotKeyBindingsChanged, &menu,
                     showHotKeys);
    // The tooltip says what the Nook's status line says, as a sentence.
    const auto showStatus = [&tray, &controller] {
        tray.setStatus(nook::sentenceStart(controller.model().statusTitle()));
    };
    showStatus();
    QObject::connect(&controller.model(), &nook::NookModel::statusChanged, &tray, showStatus);

    // A later launch: the Nook comes to the front and obeys its options, as at launch.
    QObject::connect(&instance, &SingleInstance::launched, &app, [&](const QStringList& later) {
        controller.raisePanel();
        controller.obey(later);
    });

    SignalWatcher interruptions; // quitting through the event loop lets the log drain
    QObject::connect(&interruptions, &SignalWatcher::received, &app, quitCleanly);
    updater.start();
    return QApplication::exec();
}

} // namespace quillet::shell
