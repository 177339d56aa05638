#pragma once

#include "bank/DefaultBank.h"
#include "core/Scheduler.h"
#include "session/SessionViewModel.h"
#include "ui/nook/PanelPlatform.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QStringList>

#include <functional>
#include <memory>

class QQuickView;

namespace quillet {
class PreferencesStore;
class SessionLog;
class SessionViewModel;
class MockTranscriptDriver;
} // namespace quillet

namespace quillet::nook {

class NookModel;

// Everything the panel controller is given rather than makes; tests substitute each.
struct NookPanelServices {
    Scheduler* scheduler = nullptr;          // must outlive the controller
    PreferencesStore* preferences = nullptr; // must outlive the controller
    QString logsDirectory;
    QString banksDirectory;
    BankSources bankSources = BankSources::standard();
    QString unpreppedFile; // where the capture hotkey files questions
    std::unique_ptr<WindowSystem> windowSystem;
    std::unique_ptr<GlobalHotKey> hotKeys;
    // The sound server, recognizer and report opener of the session; its scheduler,
    // preferences and bank sources are taken from the fields above. Without a sound server
    // the panel offers no listening.
    SessionServices session{};
    // The desktop's accessibility display options, followed; without it both stay off.
    std::unique_ptr<DesktopAppearance> appearance{};
};

// Owns the session controller, the demo driver, the hotkeys and the Nook's panel: creates
// them, wires the notifications and launch options, and keeps the panel at the top centre of
// its screen with only its content taking the mouse.
class NookPanelController : public QObject {
    Q_OBJECT
public:
    explicit NookPanelController(NookPanelServices services, QObject* parent = nullptr);
    ~NookPanelController() override;

    // One-time wiring: hotkeys, notifications, screens and the two placement settings; the
    // launch steps follow once the event loop runs. A second call does nothing.
    void bootstrap(const QStringList& arguments);
    void showPanel();
    // Orders the panel to the front (the menu's actions and the hotkeys do this first).
    void raisePanel();
    // Puts the panel at the top centre of its screen's available area, also when the user had
    // moved it elsewhere (settings, screens and the grip's drag ask for this).
    void reposition();
    // Launch options, at launch or handed over by a later launch: "--demo", "--listen" (unless
    // listening already), and the hotkeys' commands "--pick", "--toggle-listening",
    // "--capture-question", each doing what its hotkey does.
    void obey(const QStringList& options);
    void contentSizeChanged(QSizeF size);

    // The listening lifecycle, once the program has one: toggling (listen button and hotkey)
    // and starting (--listen). Until then neither does anything and the button is hidden.
    void setListening(std::function<void()> toggle, std::function<void()> start);

    SessionViewModel& vm() { return *m_vm; }
    NookModel& model() { return *m_model; }
    MockTranscriptDriver& mock() { return *m_mock; }
    QQuickView* panel() { return m_panel.get(); }
    QRect interactiveRect() const { return m_interactiveRect; }
    // What the Nook shows now, in screen coordinates (empty before it is shown): windows that
    // must be seen keep clear of it.
    QRect visibleRect() const;
    bool bootstrapped() const { return m_bootstrapped; }
    // How the three hotkeys are bound (hotkeys 1 to 3), as the settings window shows it.
    const HotKeyBindings& hotKeyBindings() const;

signals:
    void hotKeyBindingsChanged();

private:
    void launch();
    void hotKeyBindingsKnown();
    void captureQuestion();
    void applyLevel();
    // Whether the panel takes the keyboard now (the picker or the rehearsal summary shows).
    bool takesKeyboard() const;
    void startDrag();
    void watchDragEnd();
    void place();
    void followWorkArea();
    void moved();

    NookPanelServices m_services;
    std::unique_ptr<SessionLog> m_log;
    std::unique_ptr<SessionViewModel> m_vm;
    std::unique_ptr<MockTranscriptDriver> m_mock;
    std::unique_ptr<NookModel> m_model;
    std::unique_ptr<QQuickView> m_panel;
    QRect m_interactiveRect;
    QStringList m_arguments;
    bool m_bootstrapped = false;
    std::function<void()> m_startListening;
    TimerHandle m_dragEndTask;
    TimerHandle m_captureFlashTask;
    bool m_dragging = false;
    QRect m_placed; // where place() put the panel last
    bool m_movedByHand = false;
    bool m_hadKeyboard = false;
    bool m_hotKeyNoticeGiven = false;
};

} // namespace quillet::nook
