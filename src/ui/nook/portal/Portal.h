#pragma once

#include "ui/nook/PanelPlatform.h"
#include "ui/nook/portal/PortalClient.h"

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
std::unique_ptr<GlobalHotKey> createGlobalHotKey(std::shared_ptr<PortalClient> client,
                                                 std::function<void(int)> pressed,
                                                 std::function<void()> unavailable = {});
// The contrast preference through org.freedesktop.portal.Settings.
std::unique_ptr<DesktopAppearance> createDesktopAppearance(std::shared_ptr<PortalClient> client);

} // namespace quillet::nook::portal
