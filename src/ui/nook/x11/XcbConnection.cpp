/*
 * Small helpers over Qt's own xcb connection. They fetch that connection, the first screen's root
 * window, atoms interned by name and the atoms held in an ATOM-typed property, and they send
 * client messages to the root window. Each query waits for its reply and frees it with std::free
 * before returning.
 */
#include "ui/nook/x11/XcbConnection.h"

#include <QGuiApplication>

#include <cstdlib>
#include <cstring>

namespace quillet::nook::x11 {

xcb_connection_t* connection() {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_window_t rootWindow(xcb_connection_t* c) {
    // Takes the first screen listed in the connection setup, and needs a non-null connection.
    return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return result;
}

std::vector<xcb_atom_t> atomList(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property) {
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, property, XCB_ATOM_ATOM, 0, 1024), nullptr);
    std::vector<xcb_atom_t> atoms;
    if (reply && reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
        const auto* values = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
        // The value length is in bytes, so a 12-byte value holds 3 atoms.
        atoms.assign(values, values + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    return atoms;
}

void askWindowManager(xcb_connection_t* c, const xcb_client_message_event_t& message) {
    // With this mask, a window manager that redirects substructure on the root window receives the
    // message instead of the root itself.
    xcb_send_event(c, 0, rootWindow(c),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
}

} // namespace quillet::nook::x11
