#pragma once

#include <xcb/xcb.h>

#include <vector>

// The requests every part of the X11 backend makes, on Qt's own xcb connection.
namespace quillet::nook::x11 {

// Qt's connection, or null when Qt does not run on xcb.
xcb_connection_t* connection();
xcb_window_t rootWindow(xcb_connection_t* c);
// XCB_ATOM_NONE when the server does not answer.
xcb_atom_t atom(xcb_connection_t* c, const char* name);
// The atoms of an ATOM-typed property of `window`: empty when it is unset or of another type.
std::vector<xcb_atom_t> atomList(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property);
// Sends a client message to the root window, where EWMH window managers take requests about
// their clients. Not flushed.
void askWindowManager(xcb_connection_t* c, const xcb_client_message_event_t& message);

} // namespace quillet::nook::x11
