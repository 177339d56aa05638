/*
 * Builds the tray QMenu and keeps its items' text, visibility and enablement in line with the
 * session view model and the updater. add makes each item and ties its triggered signal to a
 * callback, and inFront wraps most callbacks so the Nook comes forward before the action runs.
 * refresh rewrites the changing items. It runs at construction, when the view model's status or
 * transcript visibility changes, when the updater's pending version or check availability changes,
 * and each time the menu is about to show.
 */
#include "app/shell/MenuContent.h"

#include "app/update/UpdaterController.h"
#include "session/SessionViewModel.h"

namespace quillet::shell {

MenuContent::MenuContent(SessionViewModel& vm, update::UpdaterController& updater,
                         MenuActions actions, QObject* parent)
    : QObject(parent)
    , m_vm(vm)
    , m_updater(updater)
    , m_actions(std::move(actions))
    , m_menu(std::make_unique<QMenu>()) {
    // Brings the Nook forward first, then runs the wrapped action.
    const auto inFront = [this](std::function<void()> action) {
        return [this, action = std::move(action)] {
            m_actions.bringNookToFront();
            action();
        };
    };
    m_listen = add({}, inFront([this] { m_vm.toggleListening(); }));
    m_picker = add(QStringLiteral("Answer Picker"),
                   inFront([this] { m_vm.setShowingPicker(!m_vm.showingPicker()); }));
    m_transcript =
        add({}, inFront([this] { m_vm.setShowingTranscript(!m_vm.showingTranscript()); }));
    m_menu->addSeparator();
    add(QStringLiteral("Rehearse Random Question"),
        inFront([this] { m_vm.startRehearsal(std::nullopt, false); }));
    // When no report opens, the Nook says why (no session yet, a full disk): it comes forward
    // so that the answer to the click is seen.
    m_debrief = add(QStringLiteral("Open Last Debrief"), [this] {
        if (!m_vm.openLastDebrief() && !m_vm.deviceNotice().isEmpty())
            m_actions.bringNookToFront();
    });
    add(QStringLiteral("Play Demo"), inFront([this] { m_actions.playDemo(); }));
    add(QStringLiteral("Settings…"), [this] { m_actions.openSettings(); });
    m_menu->addSeparator();
    // Both update items run this callback: the pending version is cleared, then a check is
    // requested.
    const auto check = [this] {
        m_updater.clearPendingVersion();
        m_actions.checkForUpdates();
    };
    m_pendingUpdate = add({}, check);
    m_checkUpdates = add(QStringLiteral("Check for Updates…"), check);
    m_menu->addSeparator();
    add(QStringLiteral("Quit Quillet"), [this] { m_actions.quit(); });

    using VM = SessionViewModel;
    for (auto signal : {&VM::statusChanged, &VM::showingTranscriptChanged})
        connect(&vm, signal, this, &MenuContent::refresh);
    connect(&updater, &update::UpdaterController::pendingVersionChanged, this,
            &MenuContent::refresh);
    connect(&updater, &update::UpdaterController::canCheckForUpdatesChanged, this,
            &MenuContent::refresh);
    connect(m_menu.get(), &QMenu::aboutToShow, this, &MenuContent::refresh);
    refresh();
}

MenuContent::~MenuContent() = default;

// An empty QKeySequence removes the shortcut, which also drops it from the exported dbusmenu item.
void MenuContent::showHotKeys(bool listening, bool picker) {
    // Shown beside the items only: the global hotkeys do the work, where they are bound.
    m_listen->setShortcut(listening ? QKeySequence(QStringLiteral("Ctrl+Shift+L"))
                                    : QKeySequence());
    m_picker->setShortcut(picker ? QKeySequence(QStringLiteral("Ctrl+Shift+Space"))
                                 : QKeySequence());
}

QAction* MenuContent::add(const QString& text, std::function<void()> action) {
    QAction* item = m_menu->addAction(text);
    // WidgetShortcut confines the key to the menu widget, so the shortcut shown beside an item
    // does not fire it elsewhere in the application.
    item->setShortcutContext(Qt::WidgetShortcut);
    connect(item, &QAction::triggered, this, [action = std::move(action)] { action(); });
    return item;
}

// The pending-update item's text is always rebuilt, and the item is hidden while no version is
// pending.
void MenuContent::refresh() {
    const bool listening = m_vm.status().kind == Status::Kind::listening;
    m_listen->setText(listening ? QStringLiteral("Stop Listening")
                                : QStringLiteral("Start Listening"));
    m_transcript->setText(m_vm.showingTranscript() ? QStringLiteral("Hide Transcript")
                                                   : QStringLiteral("Show Transcript"));
    const QString pending = m_updater.pendingVersion();
    m_pendingUpdate->setText(QStringLiteral("Update to ") + pending +
                             QStringLiteral(" Available…"));
    m_pendingUpdate->setVisible(!pending.isEmpty());
    m_checkUpdates->setEnabled(m_updater.canCheckForUpdates());
    // With no debriefAvailable callback supplied, the debrief item stays enabled.
    m_debrief->setEnabled(!m_actions.debriefAvailable || m_actions.debriefAvailable());
}

} // namespace quillet::shell
