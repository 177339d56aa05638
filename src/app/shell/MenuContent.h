#pragma once

#include <QAction>
#include <QMenu>
#include <QObject>

#include <functional>

namespace quillet {
class SessionViewModel;
}
namespace quillet::update {
class UpdaterController;
}

namespace quillet::shell {

// What the menu's items do beyond the session controller's own operations.
struct MenuActions {
    std::function<void()> bringNookToFront;
    std::function<void()> openSettings;
    std::function<void()> playDemo;
    std::function<void()> checkForUpdates; // the user's check, with its dialog
    std::function<void()> quit;
    // Whether a session's report can be opened; none: always offered.
    std::function<bool()> debriefAvailable;
};

// The tray icon's menu: listening, the picker and transcript, rehearsal, the last debrief,
// the demo, settings, the update items and quit. Texts, visibility and enablement follow the
// session controller and the updater; "Open Last Debrief" is offered only once a session was
// logged, looked at again each time the menu opens. The only keys shown are the global
// hotkeys that work.
class MenuContent : public QObject {
    Q_OBJECT
public:
    MenuContent(SessionViewModel& vm, update::UpdaterController& updater, MenuActions actions,
                QObject* parent = nullptr);
    ~MenuContent() override;

    QMenu& menu() { return *m_menu; }
    // Whether Ctrl+Shift+L and Ctrl+Shift+Space work, so that the menu shows them beside
    // their items; at first neither is shown.
    void showHotKeys(bool listening, bool picker);

private:
    QAction* add(const QString& text, std::function<void()> action);
    void refresh();

    SessionViewModel& m_vm;
    update::UpdaterController& m_updater;
    MenuActions m_actions;
    std::unique_ptr<QMenu> m_menu;
    QAction* m_listen = nullptr;
    QAction* m_picker = nullptr;
    QAction* m_transcript = nullptr;
    QAction* m_debrief = nullptr;
    QAction* m_pendingUpdate = nullptr;
    QAction* m_checkUpdates = nullptr;
};

} // namespace quillet::shell
