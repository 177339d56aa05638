#pragma once

#include "ui/nook/PanelPlatform.h"

#include <functional>
#include <memory>

// The panel's X11 backend, on Qt's own xcb connection: the window's shapes, the desktop it lives
// on and its taskbar entry (X11Panel.cpp), its stacking over a focused full-screen window
// (FullScreenStacking) and the global hotkeys as key grabs on the root window (HotKeyGrabber).
namespace quillet::nook::x11 {

std::unique_ptr<WindowSystem> createWindowSystem();
// `pressed` receives the id of the hotkey pressed (1 to 3).
std::unique_ptr<GlobalHotKey> createGlobalHotKey(std::function<void(int)> pressed);

} // namespace quillet::nook::x11
