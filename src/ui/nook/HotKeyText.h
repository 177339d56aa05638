#pragma once

#include "ui/nook/PanelPlatform.h"

#include <QList>
#include <QString>

namespace quillet::nook {

// One of the three hotkeys as the user meets it: in the settings window's order (listening,
// the picker, the capture), with the command a desktop's own keyboard shortcut can run instead.
struct HotKeyRow {
    int id;          // the hotkey's number, 1 to 3
    QString action;  // "Start / stop listening"
    QString keys;    // "Ctrl+Shift+L"
    QString command; // "quillet --toggle-listening"
};
const QList<HotKeyRow>& hotKeyRows();

// "bound by the desktop", "bound by Quillet", "not bound — add a custom shortcut", or, while
// the desktop is still asked, "asking the desktop…".
QString bindingText(HotKeyBinding binding);

// The Nook's notice when nothing binds some of the hotkeys; empty while all are bound or some
// are still being asked about.
QString hotKeyNotice(const HotKeyBindings& bindings);

} // namespace quillet::nook
