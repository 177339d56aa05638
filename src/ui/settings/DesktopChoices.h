#pragma once

#include "ui/nook/PanelPlatform.h"

#include <QObject>
#include <QVariantList>

namespace quillet {
class PreferencesStore;
}

namespace quillet::settings {

// The settings that belong to the desktop around the session rather than to it: how the three
// hotkeys are bound, with the command a desktop's own shortcut can run instead of each, and
// whether Quillet checks for updates once a day.
class DesktopChoices : public QObject {
    Q_OBJECT
    // One entry per hotkey, in the window's order: action, keys, state (the binding's text),
    // bound (false when nothing binds it), command.
    Q_PROPERTY(QVariantList hotkeys READ hotkeys NOTIFY hotkeysChanged)
    Q_PROPERTY(bool checkForUpdates READ checkForUpdates WRITE setCheckForUpdates NOTIFY
                   checkForUpdatesChanged)

public:
    explicit DesktopChoices(QObject* parent = nullptr);

    QVariantList hotkeys() const;
    void setHotKeyBindings(const nook::HotKeyBindings& bindings);
    // "Copy command": the clipboard holds the command of row `row` alone, as plain text.
    Q_INVOKABLE void copyHotkeyCommand(int row);

    // Read from and written to `preferences` once given; on (the default) until then.
    void usePreferences(PreferencesStore* preferences);
    bool checkForUpdates() const;
    void setCheckForUpdates(bool on);

signals:
    void hotkeysChanged();
    void checkForUpdatesChanged();

private:
    nook::HotKeyBindings m_bindings{nook::HotKeyBinding::pending, nook::HotKeyBinding::pending,
                                    nook::HotKeyBinding::pending};
    PreferencesStore* m_preferences = nullptr;
};

} // namespace quillet::settings
