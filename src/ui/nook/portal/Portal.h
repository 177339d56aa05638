#pragma once

#include "ui/nook/PanelPlatform.h"

#include <QDBusConnection>

#include <functional>
#include <memory>

// The panel's desktop portal backend (xdg-desktop-portal on the session bus). Every call is
// asynchronous; a desktop without the portal, or one that refuses, simply leaves the feature off.
namespace quillet::nook::portal {

inline constexpr char kService[] = "org.freedesktop.portal.Desktop";
inline constexpr char kPath[] = "/org/freedesktop/portal/desktop";

// Global shortcuts through org.freedesktop.portal.GlobalShortcuts; `pressed` receives the id
// of the hotkey activated (1 to 3), `unavailable` hears once that the desktop has no such
// portal.
std::unique_ptr<GlobalHotKey> createGlobalHotKey(QDBusConnection bus,
                                                 std::function<void(int)> pressed,
                                                 std::function<void()> unavailable = {});
// The contrast preference through org.freedesktop.portal.Settings.
std::unique_ptr<DesktopAppearance> createDesktopAppearance(QDBusConnection bus);

} // namespace quillet::nook::portal
