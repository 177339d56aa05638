#pragma once

#include "ui/nook/PanelPlatform.h"

#include <QAbstractNativeEventFilter>

#include <xcb/xcb.h>

#include <functional>
#include <vector>

namespace quillet::nook::x11 {

// The three hotkeys as key grabs on the root window: Control-Shift with Space, L and Q, also
// with Caps Lock and Num Lock on (X11 treats each lock combination as a different key chord).
// A chord another program holds already is reported unbound. The grabs end with the object.
class HotKeyGrabber final : public GlobalHotKey, public QAbstractNativeEventFilter {
public:
    // `pressed` receives the id of the hotkey pressed (1 to 3).
    explicit HotKeyGrabber(std::function<void(int)> pressed);
    ~HotKeyGrabber() override;

    void registerHotKeys() override;
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr* result) override;

private:
    struct Binding {
        xcb_keycode_t code;
        int id;
    };
    std::function<void(int)> m_pressed;
    std::vector<Binding> m_bindings;
    bool m_registered = false;
};

} // namespace quillet::nook::x11
