/*
 * Grabs Control-Shift chords on the root window for every key code of Space, L and Q, under each
 * of the four lock combinations, and reports through setBindings which hotkeys it holds.
 * registerHotKeys does this once, when an X connection exists, and installs the event filter that
 * maps a matching key press back to its id for `pressed`. The destructor releases the same grabs.
 */
#include "ui/nook/x11/HotKeyGrabber.h"

#include "ui/nook/x11/XcbConnection.h"

#include <QGuiApplication>

#include <X11/keysym.h>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>

namespace quillet::nook::x11 {

namespace {

constexpr uint16_t kChord = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT;
constexpr uint16_t kNumLock = XCB_MOD_MASK_2;
constexpr uint16_t kLockVariants[] = {0, XCB_MOD_MASK_LOCK, kNumLock, XCB_MOD_MASK_LOCK | kNumLock};
// Every modifier that matters, i.e. all but the locks.
constexpr uint16_t kIgnored = uint16_t(0xff & ~(XCB_MOD_MASK_LOCK | kNumLock));

} // namespace

HotKeyGrabber::HotKeyGrabber(std::function<void(int)> pressed)
    : m_pressed(std::move(pressed)) {}

HotKeyGrabber::~HotKeyGrabber() {
    // Nothing was grabbed or installed unless registerHotKeys ran with a connection.
    if (!m_registered)
        return;
    qGuiApp->removeNativeEventFilter(this);
    if (xcb_connection_t* c = connection()) {
        for (const Binding& binding : m_bindings)
            for (uint16_t locks : kLockVariants)
                xcb_ungrab_key(c, binding.code, rootWindow(c), uint16_t(kChord | locks));
        xcb_flush(c);
    }
}

void HotKeyGrabber::registerHotKeys() {
    xcb_connection_t* c = connection();
    if (!c || m_registered)
        return;
    // Set before any grab, so a later call does nothing even when every grab failed.
    m_registered = true;
    qGuiApp->installNativeEventFilter(this);
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(c);
    const struct {
        xcb_keysym_t sym;
        int id;
    } keys[] = {{XK_space, 1}, {XK_l, 2}, {XK_q, 3}};
    // Indexed by id - 1: id 1 (Space) is slot 0.
    HotKeyBindings bindings = all(HotKeyBinding::unbound);
    for (const auto& key : keys) {
        // One keysym may sit on several key codes; the list ends at XCB_NO_SYMBOL.
        xcb_keycode_t* codes = symbols ? xcb_key_symbols_get_keycode(symbols, key.sym) : nullptr;
        // Grabbed when every lock variant of one of its key codes is ours; another program
        // holding the chord makes the grab fail (BadAccess).
        for (xcb_keycode_t* code = codes; code && *code != XCB_NO_SYMBOL; ++code) {
            bool grabbed = true;
            for (uint16_t locks : kLockVariants) {
                // The checked request waits for the server, so each grab's outcome is known here.
                xcb_generic_error_t* error = xcb_request_check(
                    c, xcb_grab_key_checked(c, 1, rootWindow(c), uint16_t(kChord | locks), *code,
                                            XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
                grabbed = grabbed && !error;
                std::free(error);
            }
            // Kept whatever the outcome, so the destructor ungrabs every variant tried.
            m_bindings.push_back({*code, key.id});
            if (grabbed)
                bindings[size_t(key.id - 1)] = HotKeyBinding::byQuillet;
        }
        std::free(codes);
    }
    if (symbols)
        xcb_key_symbols_free(symbols);
    xcb_flush(c);
    setBindings(bindings);
}

bool HotKeyGrabber::nativeEventFilter(const QByteArray& type, void* message, qintptr*) {
    if (type != "xcb_generic_event_t")
        return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_KEY_PRESS)
        return false;
    auto* press = reinterpret_cast<xcb_key_press_event_t*>(event);
    // Locks are masked out: Control-Shift with Caps Lock gives kChord and matches, but
    // Control-Shift-Alt does not.
    if ((press->state & kIgnored) != kChord)
        return false;
    for (const Binding& binding : m_bindings) {
        if (binding.code == press->detail) {
            m_pressed(binding.id);
            // Consumed, so Qt does not pass the press on.
            return true;
        }
    }
    return false;
}

} // namespace quillet::nook::x11
