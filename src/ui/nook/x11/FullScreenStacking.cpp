#include "ui/nook/x11/FullScreenStacking.h"

#include "ui/nook/x11/XcbConnection.h"

#include <QGuiApplication>

#include <algorithm>
#include <cstdlib>

namespace quillet::nook::x11 {

namespace {

// A window manager busy with the window that just went full-screen may pass over a restack
// request (xfwm4 sometimes does) and then has no reason to restack again: the place is looked
// at again a moment later, a few times for each full-screen window.
constexpr int kRestackChecks = 8;
constexpr int kRestackCheckMs = 250;

xcb_window_t windowProperty(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property) {
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, property, XCB_ATOM_WINDOW, 0, 1), nullptr);
    xcb_window_t value = XCB_NONE;
    if (reply && reply->format == 32 && xcb_get_property_value_length(reply) >= 4)
        value = *static_cast<xcb_window_t*>(xcb_get_property_value(reply));
    std::free(reply);
    return value;
}

xcb_window_t transientFor(xcb_connection_t* c, xcb_window_t window) {
    return windowProperty(c, window, XCB_ATOM_WM_TRANSIENT_FOR);
}

} // namespace

FullScreenStacking::FullScreenStacking() {
    m_recheck.setSingleShot(true);
    m_recheck.setInterval(kRestackCheckMs);
    QObject::connect(&m_recheck, &QTimer::timeout, [this] { followActiveWindow(); });
}

FullScreenStacking::~FullScreenStacking() {
    if (m_rootWatched)
        qGuiApp->removeNativeEventFilter(this);
}

void FullScreenStacking::keepAbove(QWindow& window, bool on) {
    m_window = &window;
    if (on != m_keepAbove)
        m_raisedOver = XCB_NONE; // the setting changed: it holds from now on
    m_keepAbove = on;
    watchRoot();
    followActiveWindow();
}

void FullScreenStacking::bringToFront(QWindow& window) {
    m_window = &window;
    watchRoot();
    if (xcb_connection_t* c = connection())
        m_raisedOver = activeWindow(c);
    followActiveWindow();
    window.raise();
}

void FullScreenStacking::keepPlace(QWindow& window) {
    m_window = &window;
    watchRoot();
    followActiveWindow();
}

void FullScreenStacking::giveBackFocus(QWindow& window) {
    xcb_connection_t* c = connection();
    if (!c || m_lastForeign == XCB_NONE)
        return;
    const xcb_window_t own = xcb_window_t(window.winId());
    if (activeWindow(c) != own)
        return; // the user has gone elsewhere already
    // Asked of the window manager as a pager asks it, which window managers obey.
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = m_lastForeign;
    message.type = m_activeAtom;
    message.data.data32[0] = 2;
    message.data.data32[1] = XCB_CURRENT_TIME;
    message.data.data32[2] = own;
    askWindowManager(c, message);
    xcb_flush(c);
}

bool FullScreenStacking::nativeEventFilter(const QByteArray& type, void* message, qintptr*) {
    if (type != "xcb_generic_event_t")
        return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
        return false;
    auto* property = reinterpret_cast<xcb_property_notify_event_t*>(event);
    if ((property->atom == m_wmStateAtom || property->atom == m_stateAtom) && m_window &&
        property->window == xcb_window_t(m_window->winId()))
        comeBackIfIconic();
    // The focus moved, the stacking changed, or the focused window went in or out of full
    // screen.
    if (property->atom == m_activeAtom || property->atom == m_stackingAtom ||
        (property->atom == m_stateAtom && property->window == m_watchedActive))
        followActiveWindow();
    return false; // Qt reads root properties of its own
}

void FullScreenStacking::watchRoot() {
    xcb_connection_t* c = connection();
    if (m_rootWatched || !c)
        return;
    m_rootWatched = true;
    m_activeAtom = atom(c, "_NET_ACTIVE_WINDOW");
    m_stackingAtom = atom(c, "_NET_CLIENT_LIST_STACKING");
    m_stateAtom = atom(c, "_NET_WM_STATE");
    m_fullScreenAtom = atom(c, "_NET_WM_STATE_FULLSCREEN");
    m_restackAtom = atom(c, "_NET_RESTACK_WINDOW");
    m_wmStateAtom = atom(c, "WM_STATE");
    m_hiddenAtom = atom(c, "_NET_WM_STATE_HIDDEN");
    // Added to the events Qt already takes from the root window, not in their place.
    const xcb_window_t root = rootWindow(c);
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, root), nullptr);
    const uint32_t mask =
        (attributes ? attributes->your_event_mask : 0) | XCB_EVENT_MASK_PROPERTY_CHANGE;
    std::free(attributes);
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
    qGuiApp->installNativeEventFilter(this);
}

xcb_window_t FullScreenStacking::activeWindow(xcb_connection_t* c) const {
    return windowProperty(c, rootWindow(c), m_activeAtom);
}

bool FullScreenStacking::fullScreen(xcb_connection_t* c, xcb_window_t window) const {
    const std::vector<xcb_atom_t> states = atomList(c, window, m_stateAtom);
    return std::find(states.begin(), states.end(), m_fullScreenAtom) != states.end();
}

// Whether `upper` is above `lower` in the window manager's stacking order.
bool FullScreenStacking::stackedAbove(xcb_connection_t* c, xcb_window_t upper,
                                      xcb_window_t lower) const {
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, rootWindow(c), m_stackingAtom, XCB_ATOM_WINDOW, 0, 4096),
        nullptr);
    int upperAt = -1, lowerAt = -1;
    if (reply && reply->format == 32) {
        const auto* windows = static_cast<const xcb_window_t*>(xcb_get_property_value(reply));
        const int count = xcb_get_property_value_length(reply) / 4;
        for (int i = 0; i < count; ++i) {
            if (windows[i] == upper)
                upperAt = i;
            if (windows[i] == lower)
                lowerAt = i;
        }
    }
    std::free(reply);
    return upperAt >= 0 && lowerAt >= 0 && upperAt > lowerAt;
}

// Hears the focused window's state changes (going full-screen after it got the focus).
void FullScreenStacking::watchActive(xcb_connection_t* c, xcb_window_t active, xcb_window_t own) {
    if (active == m_watchedActive || active == own)
        return;
    m_watchedActive = active;
    if (active == XCB_NONE)
        return;
    // Event masks are per client: on another client's window this one is ours alone, but the
    // focused window may be one of Quillet's own (the settings window, a dialog), whose mask
    // Qt set on this very connection. Replacing it would take away its key and focus events,
    // and the window would stop hearing the keyboard while the mouse (XInput 2) still worked.
    // So the property events are added to whatever this connection selected already.
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, active), nullptr);
    if (!attributes)
        return; // gone already
    const uint32_t mask = attributes->your_event_mask | XCB_EVENT_MASK_PROPERTY_CHANGE;
    std::free(attributes);
    xcb_change_window_attributes(c, active, XCB_CW_EVENT_MASK, &mask);
}

// The panel's place, asserted again on every change of focus, stacking or full-screen state
// (and when a card surfaces): while a full-screen window has the focus, the panel is its
// transient and stacked right above it.
void FullScreenStacking::followActiveWindow() {
    xcb_connection_t* c = connection();
    if (!c || !m_window)
        return;
    const xcb_window_t own = xcb_window_t(m_window->winId());
    const xcb_window_t active = activeWindow(c);
    watchActive(c, active, own);
    if (active != XCB_NONE && active != own)
        m_lastForeign = active; // where the focus goes back after the picker
    if (active != m_raisedOver)
        m_raisedOver = XCB_NONE; // brought to front only until the focus moves on
    // A minimised call may keep the focus for a moment (mutter): the panel is no transient of
    // it then, or it would be iconified again right after it came back.
    const bool showing =
        active != XCB_NONE && active != own && fullScreen(c, active) && !minimised(c, active);
    const bool above = (m_keepAbove || m_raisedOver != XCB_NONE) && showing;
    const xcb_window_t parent = above ? active : XCB_NONE;
    // Read back rather than remembered: Qt clears the property each time it shows the window.
    const xcb_window_t before = transientFor(c, own);
    if (parent != before) {
        if (parent == XCB_NONE)
            xcb_delete_property(c, own, XCB_ATOM_WM_TRANSIENT_FOR);
        else
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, own, XCB_ATOM_WM_TRANSIENT_FOR,
                                XCB_ATOM_WINDOW, 32, 1, &parent);
    }
    // Not every window manager restacks when the property changes (xfwm4 does not), and a
    // window that goes full-screen, or a second one, may be put over the panel later: ask for
    // the place above the full-screen window outright whenever it isn't the panel's. Once
    // there, the stacking no longer changes, so this asks once per change.
    if (parent != XCB_NONE && !stackedAbove(c, own, parent)) {
        restack(c, own, parent, XCB_STACK_MODE_ABOVE);
        // And as an application raises its window (a configure request): xfwm4 takes one or
        // the other depending on what it is doing.
        const uint32_t raised = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(c, own, XCB_CONFIG_WINDOW_STACK_MODE, &raised);
        checkAgainSoon(parent);
    }
    // Let go of (always on top turned off): mutter leaves the panel where it was, over the
    // focused full-screen window, so it is put back below it, as an ordinary window is.
    if (parent == XCB_NONE && before != XCB_NONE && before == active && showing &&
        stackedAbove(c, own, active))
        restack(c, own, active, XCB_STACK_MODE_BELOW);
    xcb_flush(c);
}

// Window managers iconify a window's transients with it: minimising the full-screen call the
// panel was stacked over takes the panel along. Nothing else iconifies it (it offers no way
// to), so it lets go of the call and maps itself again at once, as ICCCM has a client leave
// the iconic state. The transient goes first: openbox deiconifies from the topmost parent
// down, and would bring the call back with the panel.
void FullScreenStacking::comeBackIfIconic() {
    xcb_connection_t* c = connection();
    if (!c || !m_window)
        return;
    const xcb_window_t own = xcb_window_t(m_window->winId());
    if (!minimised(c, own))
        return;
    xcb_delete_property(c, own, XCB_ATOM_WM_TRANSIENT_FOR);
    m_raisedOver = XCB_NONE;
    xcb_map_window(c, own);
    xcb_flush(c);
}

// Iconic in its ICCCM state, or hidden in its EWMH state: some window managers only hide a
// minimised window's transients and say so there.
bool FullScreenStacking::minimised(xcb_connection_t* c, xcb_window_t window) const {
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, m_wmStateAtom, m_wmStateAtom, 0, 2), nullptr);
    constexpr uint32_t kIconicState = 3;
    const bool iconic =
        reply && reply->format == 32 && xcb_get_property_value_length(reply) >= 4 &&
        *static_cast<const uint32_t*>(xcb_get_property_value(reply)) == kIconicState;
    std::free(reply);
    if (iconic)
        return true;
    const std::vector<xcb_atom_t> states = atomList(c, window, m_stateAtom);
    return std::find(states.begin(), states.end(), m_hiddenAtom) != states.end();
}

void FullScreenStacking::checkAgainSoon(xcb_window_t parent) {
    if (parent != m_checkedFor) {
        m_checkedFor = parent;
        m_checksLeft = kRestackChecks;
    }
    if (m_checksLeft <= 0 || m_recheck.isActive())
        return;
    --m_checksLeft;
    m_recheck.start();
}

void FullScreenStacking::restack(xcb_connection_t* c, xcb_window_t own, xcb_window_t sibling,
                                 uint32_t mode) {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = own;
    message.type = m_restackAtom;
    message.data.data32[0] = 2; // from a pager-like tool, which window managers obey
    message.data.data32[1] = sibling;
    message.data.data32[2] = mode;
    askWindowManager(c, message);
}

} // namespace quillet::nook::x11
