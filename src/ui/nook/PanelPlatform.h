#pragma once

#include <QRect>

#include <functional>
#include <memory>

class QObject;
class QWindow;

namespace quillet::nook {

// What the panel needs from the window system beyond what Qt offers on every platform.
class WindowSystem {
public:
    virtual ~WindowSystem() = default;
    // Only `rect` (window coordinates) takes the mouse; elsewhere clicks reach the windows
    // below. An empty rect makes the whole window click-through.
    virtual void setInputRegion(QWindow& window, const QRect& rect) = 0;
    // A tooltip drawn at `rect` (window coordinates) below the content: it must be seen,
    // though it takes no input. An empty rect: none. Where only the input region is cut,
    // there is nothing to do.
    virtual void setToolTipRect(QWindow&, const QRect&) {}
    // The window follows the user to whichever desktop is current.
    virtual void showOnAllDesktops(QWindow& window) = 0;
    // A mouse button is held down anywhere on the screen (a window move is still going on).
    virtual bool pointerButtonDown() = 0;
    // Whether the window has an entry in the taskbar, the pager and the window switcher.
    // Where the window system has no such hint, nothing happens.
    virtual void setTaskbarEntry(QWindow& window, bool shown) {
        (void)window;
        (void)shown;
    }
    // While `on`, the window stays above a full-screen window that has the focus (a call
    // joined full-screen), as far as the window manager lets it. By default Qt's stay-on-top
    // hint is all there is.
    virtual void keepAboveFullScreen(QWindow& window, bool on) {
        (void)window;
        (void)on;
    }
    // Brings the window to the front, above a focused full-screen window too, until the focus
    // moves elsewhere.
    virtual void raise(QWindow& window) = 0;
    // The window took the keyboard for a moment (the picker is typed into): the window that
    // had the focus before it gets it back. Where nothing is known of that window, nothing
    // happens.
    virtual void giveBackFocus(QWindow& window) { (void)window; }
};

// The three global hotkeys. Each press posts its notification through AppNotifier: hotkey 1
// (Control-Shift-Space) ".surfacePicker", 2 (Control-Shift-L) ".toggleListen", 3
// (Control-Shift-Q) ".captureQuestion". A combination that cannot be grabbed (another program
// holds it) simply never fires; nothing is reported.
class GlobalHotKey {
public:
    virtual ~GlobalHotKey() = default;
    virtual void registerHotKeys() = 0;
};

// The desktop's accessibility display options the Nook's background follows.
struct AccessibilityDisplay {
    bool reduceTransparency = false;
    bool increaseContrast = false;
};

class DesktopAppearance {
public:
    virtual ~DesktopAppearance() = default;
    // Asks the desktop now, without waiting for it, and again whenever it says the options
    // changed. `changed` runs on `context`'s thread with each answer, and never once `context`
    // is gone; a desktop that doesn't say leaves both options off.
    virtual void followAccessibility(QObject* context,
                                     std::function<void(AccessibilityDisplay)> changed) = 0;
};

// Posts the notification of hotkey `id`; any other id posts nothing. Always handled.
void postHotKey(int id);

// The implementations for the running platform: X11 when Qt runs on xcb; on Wayland Qt's
// portable window mask and the desktop portal's global shortcuts (for which the application
// writes its desktop entry and names itself to the portal). On XWayland the hotkeys come from
// the portal too, falling back to X11 grabs; headless platforms have none. The appearance
// comes from the desktop portal everywhere.
std::unique_ptr<WindowSystem> createWindowSystem();
std::unique_ptr<GlobalHotKey> createGlobalHotKey();
std::unique_ptr<DesktopAppearance> createDesktopAppearance();

} // namespace quillet::nook
