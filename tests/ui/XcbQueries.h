#pragma once

#include <QList>

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

// Questions the X11 tests ask the X server, on whichever connection they use (Qt's own or one
// of their own).
namespace quillet::test::xcb {

inline xcb_window_t root(xcb_connection_t* c) {
    return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

inline xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return result;
}

// A window property of 32-bit values (windows, atoms, cardinals); empty when it is not set.
inline QList<uint32_t> property(xcb_connection_t* c, xcb_window_t window, const char* name,
                                xcb_atom_t type) {
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, atom(c, name), type, 0, 4096), nullptr);
    QList<uint32_t> values;
    if (reply && reply->format == 32) {
        const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(reply));
        values = QList<uint32_t>(data, data + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    return values;
}

// Whether a window manager holds the screen (owns the WM_S0 selection).
inline bool windowManagerRunning(xcb_connection_t* c) {
    xcb_get_selection_owner_reply_t* reply =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom(c, "WM_S0")), nullptr);
    const bool owned = reply && reply->owner != XCB_NONE;
    std::free(reply);
    return owned;
}

} // namespace quillet::test::xcb
