#include "ui/nook/NookPanelController.h"

#include "records/SessionLog.h"
#include "records/UnpreppedQuestions.h"
#include "session/SessionViewModel.h"
#include "session/engine/MockTranscriptDriver.h"
#include "ui/nook/AppNotifier.h"
#include "ui/nook/HotKeyText.h"
#include "ui/nook/NookModel.h"
#include "ui/nook/NookWindow.h"
#include "ui/nook/PanelPlacement.h"

#include <QGuiApplication>
#include <QQuickView>
#include <QScreen>

#include <cstdio>

namespace quillet::nook {

namespace {
constexpr double kDragSettleSeconds = 0.3;
constexpr double kCaptureFlashSeconds = 2.0;
} // namespace

NookPanelController::NookPanelController(NookPanelServices services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services)) {
    Scheduler* clock = m_services.scheduler;
    m_log =
        std::make_unique<SessionLog>(m_services.logsDirectory, [clock] { return clock->now(); });
    SessionServices session = m_services.session;
    session.scheduler = clock;
    session.preferences = m_services.preferences;
    session.bankSources = m_services.bankSources;
    const bool canListen = session.audio != nullptr;
    m_vm = std::make_unique<SessionViewModel>(std::nullopt, m_log.get(), m_services.banksDirectory,
                                              std::move(session));
    m_mock = std::make_unique<MockTranscriptDriver>(*clock);
    m_model = std::make_unique<NookModel>(*m_vm, *clock);
    if (m_services.appearance) {
        NookModel* model = m_model.get();
        m_services.appearance->followAccessibility(model, [model](AccessibilityDisplay display) {
            model->setAccessibility(display.reduceTransparency, display.increaseContrast);
        });
    }
    if (canListen) {
        SessionViewModel* vm = m_vm.get();
        setListening([vm] { vm->toggleListening(); }, [vm] { vm->startListening(); });
        connect(vm, &SessionViewModel::capturingAppChanged, m_model.get(), [this, vm] {
            m_model->setCapturingAppName(vm->capturingApp() ? vm->capturingApp()->name : QString());
        });
    }
    connect(m_model.get(), &NookModel::contentSizeChanged, this,
            &NookPanelController::contentSizeChanged);
    connect(m_model.get(), &NookModel::toolTipRectChanged, this, [this](QRect rect) {
        if (m_panel)
            m_services.windowSystem->setToolTipRect(*m_panel, rect);
    });
    connect(m_model.get(), &NookModel::dragRequested, this, &NookPanelController::startDrag);
}

NookPanelController::~NookPanelController() {
    for (const TimerHandle& task : {m_dragEndTask, m_captureFlashTask})
        if (task)
            task->cancel();
    m_panel.reset(); // the views read the model and the controller
    m_model.reset();
    m_mock.reset();
    m_vm.reset();
}

void NookPanelController::setListening(std::function<void()> toggle, std::function<void()> start) {
    m_model->setListenHandler(std::move(toggle));
    m_startListening = std::move(start);
}

void NookPanelController::bootstrap(const QStringList& arguments) {
    if (m_bootstrapped)
        return;
    m_bootstrapped = true;
    m_arguments = arguments;
    m_services.hotKeys->onBindingsChanged([this] { hotKeyBindingsKnown(); });
    m_services.hotKeys->registerHotKeys();

    AppNotifier& notifier = AppNotifier::instance();
    connect(&notifier, &AppNotifier::surfacePicker, this, [this] {
        m_model->trace(QStringLiteral("hotkey: picker"));
        raisePanel();
        m_vm->setShowingPicker(!m_vm->showingPicker());
    });
    connect(&notifier, &AppNotifier::toggleListen, this, [this] {
        m_model->trace(QStringLiteral("hotkey: listening"));
        raisePanel();
        m_model->toggleListening();
    });
    connect(&notifier, &AppNotifier::captureQuestion, this, &NookPanelController::captureQuestion);
    m_services.scheduler->schedule(0, this, [this] { launch(); });
    const auto watchScreen = [this](QScreen* screen) {
        connect(screen, &QScreen::geometryChanged, this, &NookPanelController::reposition);
        connect(screen, &QScreen::availableGeometryChanged, this,
                &NookPanelController::followWorkArea);
    };
    for (QScreen* screen : QGuiApplication::screens())
        watchScreen(screen);
    connect(qGuiApp, &QGuiApplication::screenAdded, this, [this, watchScreen](QScreen* screen) {
        watchScreen(screen);
        reposition();
    });
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, &NookPanelController::reposition,
            Qt::QueuedConnection);
    connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this,
            &NookPanelController::reposition);
    connect(m_vm.get(), &SessionViewModel::nookDisplayUUIDChanged, this,
            &NookPanelController::reposition);
    connect(m_vm.get(), &SessionViewModel::alwaysOnTopChanged, this, [this] {
        applyLevel();
        if (m_vm->alwaysOnTop())
            raisePanel();
        reposition();
    });
    connect(&notifier, &AppNotifier::nookDragEnded, this, &NookPanelController::reposition);
    // The picker is typed into, and the rehearsal summary answers Enter and Escape: while
    // either shows the panel takes the keyboard, and gives it back after.
    const auto followKeyboard = [this] {
        const bool wanted = takesKeyboard();
        applyLevel();
        if (!m_panel || wanted == m_hadKeyboard)
            return;
        m_hadKeyboard = wanted;
        if (wanted)
            m_panel->requestActivate();
        else
            m_services.windowSystem->giveBackFocus(*m_panel);
    };
    connect(m_vm.get(), &SessionViewModel::showingPickerChanged, this, followKeyboard);
    connect(m_vm.get(), &SessionViewModel::rehearsalSummaryChanged, this, followKeyboard);
    // A card that surfaces is seen: the panel takes its place above again, should a window
    // have been put over it.
    connect(m_vm.get(), &SessionViewModel::activeAnswerChanged, this, [this] {
        if (m_panel && m_vm->activeAnswer() && m_vm->alwaysOnTop())
            m_services.windowSystem->keepPlace(*m_panel);
    });
    connect(m_vm.get(), &SessionViewModel::showDockIconChanged, this, [this] {
        if (m_panel)
            m_services.windowSystem->setTaskbarEntry(*m_panel, m_vm->showDockIcon());
    });
}

// Where nothing binds a hotkey, the Nook says so once per run, pointing at the commands a
// desktop's own keyboard shortcuts can run instead.
void NookPanelController::hotKeyBindingsKnown() {
    emit hotKeyBindingsChanged();
    const QString text = hotKeyNotice(m_services.hotKeys->bindings());
    if (text.isEmpty() || m_hotKeyNoticeGiven)
        return;
    m_hotKeyNoticeGiven = true;
    m_model->setHotkeyNotice(text);
    std::printf("[Nook] %s\n", qPrintable(text));
    std::fflush(stdout);
}

QRect NookPanelController::visibleRect() const {
    if (!m_panel || !m_panel->isVisible() || m_interactiveRect.isEmpty())
        return {};
    return m_interactiveRect.translated(m_panel->position());
}

const HotKeyBindings& NookPanelController::hotKeyBindings() const {
    return m_services.hotKeys->bindings();
}

void NookPanelController::launch() {
    showPanel();
    // The early model load is part of the listening lifecycle and starts with it.
    obey(m_arguments);
}

void NookPanelController::obey(const QStringList& options) {
    if (options.contains(QStringLiteral("--demo")))
        m_mock->play(demoScript(), m_vm->engine());
    if (options.contains(QStringLiteral("--listen")) &&
        m_vm->status().kind != Status::Kind::listening) {
        if (m_startListening)
            m_startListening();
        else
            std::printf("[Nook] --listen: listening is not available in this build\n");
    }
    // The hotkeys' commands, for a desktop's own keyboard shortcuts.
    const struct {
        const char* option;
        int hotKey;
    } commands[] = {{"--pick", 1}, {"--toggle-listening", 2}, {"--capture-question", 3}};
    for (const auto& command : commands)
        if (options.contains(QLatin1String(command.option)))
            postHotKey(command.hotKey);
}

void NookPanelController::showPanel() {
    if (m_panel)
        return;
    m_panel = createNookView(*m_model);
    m_panel->setTitle(QStringLiteral("Quillet"));
    applyLevel();
    m_panel->create();
    m_services.windowSystem->keepAboveFullScreen(*m_panel, m_vm->alwaysOnTop());
    m_services.windowSystem->showOnAllDesktops(*m_panel);
    // Without "Show in taskbar" the Nook stays out of the taskbar and the window switcher.
    m_services.windowSystem->setTaskbarEntry(*m_panel, m_vm->showDockIcon());
    m_services.windowSystem->setInputRegion(*m_panel, m_interactiveRect);
    connect(m_panel.get(), &QWindow::xChanged, this, &NookPanelController::moved);
    connect(m_panel.get(), &QWindow::yChanged, this, &NookPanelController::moved);
    reposition();
    m_panel->show();
    raisePanel();
}

void NookPanelController::applyLevel() {
    if (!m_panel)
        return;
    // The Nook leaves the keyboard to the call, except while the picker (typed into) or the
    // rehearsal summary (Enter, Escape) shows.
    Qt::WindowFlags flags = Qt::Window | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint;
    if (!takesKeyboard())
        flags |= Qt::WindowDoesNotAcceptFocus;
    if (m_vm->alwaysOnTop())
        flags |= Qt::WindowStaysOnTopHint;
    if (m_panel->flags() != flags)
        m_panel->setFlags(flags);
    if (m_panel->handle()) // once created; showPanel asks again then
        m_services.windowSystem->keepAboveFullScreen(*m_panel, m_vm->alwaysOnTop());
}

bool NookPanelController::takesKeyboard() const {
    return m_vm->showingPicker() || m_vm->rehearsalSummary().has_value();
}

void NookPanelController::raisePanel() {
    if (m_panel)
        m_services.windowSystem->raise(*m_panel);
}

void NookPanelController::reposition() {
    m_movedByHand = false;
    place();
}

// A panel or dock that starts, quits or changes size moves the top of the available area: the
// Nook moves with it, to where it would have gone had the panel been there all along (the
// window manager keeps a new window out of a panel that is there first, but doesn't move
// windows that were there before it). A Nook the user has moved stays put.
void NookPanelController::followWorkArea() {
    if (!m_panel)
        return;
    if (m_movedByHand) {
        m_model->trace(QStringLiteral("work area changed: the Nook stays where it was moved"));
        return;
    }
    place();
    m_model->trace(QStringLiteral("work area changed: the Nook hangs at %1,%2")
                       .arg(m_placed.x())
                       .arg(m_placed.y()));
}

// The window manager moves the window itself when the user drags it with the window manager's
// own gesture (Alt and drag): a move to anywhere but the place given it, while a button is
// held, is the user's. (The grip's drag ends by placing the panel again.)
void NookPanelController::moved() {
    if (m_dragging) {
        watchDragEnd();
        return;
    }
    if (m_movedByHand || !m_panel || m_panel->position() == m_placed.topLeft())
        return;
    m_movedByHand = m_services.windowSystem->pointerButtonDown();
}

void NookPanelController::place() {
    QList<QScreen*> screens = QGuiApplication::screens();
    if (QScreen* primary = QGuiApplication::primaryScreen();
        primary && screens.indexOf(primary) > 0)
        screens.move(screens.indexOf(primary), 0); // the first screen is the main one
    QList<ScreenInfo> infos;
    for (QScreen* screen : screens)
        infos.append(screenInfo(screen));
    const int chosen = chooseScreen(infos, m_vm->nookDisplayUUID());
    if (!m_panel || chosen < 0)
        return;
    m_placed = panelFrame(infos[chosen]);
    m_panel->setGeometry(m_placed);
}

void NookPanelController::contentSizeChanged(QSizeF size) {
    m_interactiveRect = nook::interactiveRect(size);
    if (m_panel)
        m_services.windowSystem->setInputRegion(*m_panel, m_interactiveRect);
}

void NookPanelController::captureQuestion() {
    const QString line = m_vm->lastThemLine();
    if (line.isEmpty())
        return;
    UnpreppedQuestions::append(line, m_services.scheduler->now(), m_services.unpreppedFile);
    // "captured ✓" for two seconds; a second capture starts the two seconds again.
    if (m_captureFlashTask)
        m_captureFlashTask->cancel();
    m_vm->setCaptureFlash(true);
    m_captureFlashTask = m_services.scheduler->schedule(kCaptureFlashSeconds, this,
                                                        [this] { m_vm->setCaptureFlash(false); });
}

void NookPanelController::startDrag() {
    if (!m_panel || !m_panel->startSystemMove())
        return;
    m_dragging = true;
    watchDragEnd();
}

// The window manager runs the move and tells nobody when it ends: the move counts as over
// once the window has stopped moving for a moment with no button held.
void NookPanelController::watchDragEnd() {
    if (!m_dragging)
        return;
    if (m_dragEndTask)
        m_dragEndTask->cancel();
    m_dragEndTask = m_services.scheduler->schedule(kDragSettleSeconds, this, [this] {
        if (m_services.windowSystem->pointerButtonDown()) {
            watchDragEnd();
            return;
        }
        m_dragging = false;
        AppNotifier::instance().post(AppNotifier::name(".nookDragEnded"));
    });
}

} // namespace quillet::nook
