/*
 * Gives QML the choices that belong to the desktop. Hotkey rows combine the shared hotKeyRows
 * table with the bindings pushed in by setHotKeyBindings, and a row's command can be copied to the
 * clipboard. The check-for-updates switch is backed by a preferences store once usePreferences
 * supplies one. The hotkey and check-for-updates setters emit only when the value actually
 * differs.
 */
#include "ui/settings/DesktopChoices.h"

#include "session/Settings.h"
#include "ui/nook/HotKeyText.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QVariantMap>

namespace quillet::settings {

DesktopChoices::DesktopChoices(QObject* parent)
    : QObject(parent) {}

QVariantList DesktopChoices::hotkeys() const {
    QVariantList rows;
    for (const nook::HotKeyRow& row : nook::hotKeyRows()) {
        // Row ids count from 1 but the bindings array from 0, so id 2 reads m_bindings[1].
        const nook::HotKeyBinding binding = m_bindings[size_t(row.id - 1)];
        rows.append(QVariantMap{{QStringLiteral("action"), row.action},
                                {QStringLiteral("keys"), row.keys},
                                {QStringLiteral("state"), nook::bindingText(binding)},
                                {QStringLiteral("bound"), binding != nook::HotKeyBinding::unbound},
                                {QStringLiteral("command"), row.command}});
    }
    return rows;
}

void DesktopChoices::setHotKeyBindings(const nook::HotKeyBindings& bindings) {
    // Equal bindings emit nothing, so the hotkeys list is not rebuilt for no change.
    if (bindings == m_bindings)
        return;
    m_bindings = bindings;
    emit hotkeysChanged();
}

void DesktopChoices::copyHotkeyCommand(int row) {
    // A row index out of range, from QML or elsewhere, is ignored.
    if (row < 0 || row >= nook::hotKeyRows().size())
        return;
    // Cleared first so that no richer format of an earlier copy lingers beside the text.
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(nook::hotKeyRows().at(row).command);
}

void DesktopChoices::usePreferences(PreferencesStore* preferences) {
    m_preferences = preferences;
    // Emits unconditionally, because the stored value may differ from the fallback reported until
    // now.
    emit checkForUpdatesChanged();
}

bool DesktopChoices::checkForUpdates() const {
    if (!m_preferences)
        return settingSpec(Setting::checkForUpdates).fallback.toBool();
    // An unset stored value falls back to the same default, so "unset" and "default" read alike.
    return Settings(*m_preferences)
        .boolean(Setting::checkForUpdates)
        .value_or(settingSpec(Setting::checkForUpdates).fallback.toBool());
}

void DesktopChoices::setCheckForUpdates(bool on) {
    // Compares with the effective value, so asking for the value already shown writes and emits
    // nothing.
    if (on == checkForUpdates())
        return;
    if (m_preferences)
        Settings(*m_preferences).write(Setting::checkForUpdates, on);
    emit checkForUpdatesChanged();
}

} // namespace quillet::settings
