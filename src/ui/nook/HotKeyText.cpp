/*
 * Holds the fixed table of the three hotkeys and turns their binding states into the settings
 * window's wording and the Nook's notice.
 */
#include "ui/nook/HotKeyText.h"

#include <QStringList>

namespace quillet::nook {

const QList<HotKeyRow>& hotKeyRows() {
    // Rows are in display order, not id order; each id minus one is the slot the row reads in a
    // bindings array.
    static const QList<HotKeyRow> rows = {
        {2, QStringLiteral("Start / stop listening"), QStringLiteral("Ctrl+Shift+L"),
         QStringLiteral("quillet --toggle-listening")},
        {1, QStringLiteral("Answer picker"), QStringLiteral("Ctrl+Shift+Space"),
         QStringLiteral("quillet --pick")},
        {3, QStringLiteral("Capture unprepped question"), QStringLiteral("Ctrl+Shift+Q"),
         QStringLiteral("quillet --capture-question")},
    };
    return rows;
}

QString bindingText(HotKeyBinding binding) {
    switch (binding) {
    case HotKeyBinding::pending:
        return QStringLiteral("asking the desktop…");
    case HotKeyBinding::byDesktop:
        return QStringLiteral("bound by the desktop");
    case HotKeyBinding::byQuillet:
        return QStringLiteral("bound by Quillet");
    // unbound leaves the switch so that every path returns text.
    case HotKeyBinding::unbound:
        break;
    }
    return QStringLiteral("not bound — add a custom shortcut");
}

QString hotKeyNotice(const HotKeyBindings& bindings) {
    QStringList unbound;
    for (const HotKeyRow& row : hotKeyRows()) {
        const HotKeyBinding binding = bindings[size_t(row.id - 1)];
        // One key still pending anywhere means no notice at all rather than a partial one.
        if (binding == HotKeyBinding::pending)
            return {};
        if (binding == HotKeyBinding::unbound)
            unbound.append(row.keys);
    }
    if (unbound.isEmpty())
        return {};
    // The rows' order sets the keys' order: two unbound give "Ctrl+Shift+L and Ctrl+Shift+Q",
    // three give "Ctrl+Shift+L, Ctrl+Shift+Space and Ctrl+Shift+Q".
    const QString keys = unbound.size() == 1
                             ? unbound.first()
                             : unbound.mid(0, unbound.size() - 1).join(QStringLiteral(", ")) +
                                   QStringLiteral(" and ") + unbound.last();
    // The verb agrees with the number of keys.
    return keys + (unbound.size() == 1 ? QStringLiteral(" isn't") : QStringLiteral(" aren't")) +
           QStringLiteral(" bound on this desktop. Add a custom shortcut in your desktop's "
                          "keyboard settings: Settings › General › Hotkeys has the commands.");
}

} // namespace quillet::nook
