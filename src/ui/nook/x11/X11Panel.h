#pragma once

#include "ui/nook/PanelPlatform.h"

#include <functional>
#include <memory>

// The panel's X11 backend: the window's input shape, the desktop it lives on, and global key
// grabs on the root window, all on Qt's own xcb connection.
namespace quillet::nook::x11 {

std::unique_ptr<WindowSystem> createWindowSystem();
// `pressed` receives the id of the hotkey pressed (1 to 3).
std::unique_ptr<GlobalHotKey> createGlobalHotKey(std::function<void(int)> pressed);

} // namespace quillet::nook::x11
