/*
 * A test-owned X connection that reads how windows sit and look on the screen, and that can ask
 * the window manager to close one. Each query sends its request, blocks on the reply and frees it
 * with free(). A missing reply gives 0, an empty rectangle or a null image rather than an error.
 * area() is the screen position that inputArea(), framed() and picture() build on. xcb_connect
 * hands back a connection even when it fails, so connected() is how a caller tells.
 */
#include "ui/XDisplay.h"
#include "ui/XcbQueries.h"

#include <xcb/shape.h>

#include <cstdlib>
#include <cstring>

namespace quillet::test {

// The temporary byte array lives to the end of the full expression, so constData() stays valid for
// the whole xcb_connect call.
XDisplay::XDisplay(const QString& display)
    : m_c(xcb_connect(display.toLocal8Bit().constData(), nullptr)) {}

XDisplay::~XDisplay() {
    xcb_disconnect(m_c);
}

bool XDisplay::connected() const {
    // Nonzero once the connection failed to open or broke later; every query on such a connection
    // comes back empty.
    return xcb_connection_has_error(m_c) == 0;
}

xcb_window_t XDisplay::root() const {
    return xcb::root(m_c);
}

xcb_atom_t XDisplay::atom(const char* name) const {
    return xcb::atom(m_c, name);
}

QList<uint32_t> XDisplay::property(xcb_window_t window, const char* name, xcb_atom_t type) const {
    return xcb::property(m_c, window, name, type);
}

QString XDisplay::title(xcb_window_t window) const {
    // Reads at most 1024 32-bit units of _NET_WM_NAME as UTF8_STRING. A window without that
    // property, or with it in another type, gets an empty title.
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        m_c, xcb_get_property(m_c, 0, window, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 0, 1024),
        nullptr);
    QString result;
    // Format 8 means bytes, and the value is not nul-terminated, so its length goes along.
    if (reply && reply->format == 8)
        result = QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(reply)),
                                   xcb_get_property_value_length(reply));
    std::free(reply);
    return result;
}

// Walks _NET_CLIENT_LIST in the window manager's order and returns the first exact title match
// that is viewable. An unmapped window of that title is passed over, not returned.
xcb_window_t XDisplay::shownWindow(const QString& title) const {
    for (uint32_t window : property(root(), "_NET_CLIENT_LIST", XCB_ATOM_WINDOW)) {
        if (this->title(window) != title)
            continue;
        xcb_get_window_attributes_reply_t* attributes =
            xcb_get_window_attributes_reply(m_c, xcb_get_window_attributes(m_c, window), nullptr);
        // VIEWABLE needs the window and every ancestor to be mapped.
        const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
        if (viewable)
            return window;
    }
    return 0;
}

xcb_window_t XDisplay::activeWindow() const {
    const QList<uint32_t> active = property(root(), "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW);
    return active.isEmpty() ? 0 : active.first();
}

// Geometry gives the size, but its position is relative to the parent frame. Translating the
// origin to the root gives the screen position: a client at 5,20 in a frame at 100,50 lands at
// 105,70.
QRect XDisplay::area(xcb_window_t window) const {
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(m_c, xcb_get_geometry(m_c, window), nullptr);
    xcb_translate_coordinates_reply_t* at = xcb_translate_coordinates_reply(
        m_c, xcb_translate_coordinates(m_c, window, root(), 0, 0), nullptr);
    QRect result;
    if (geometry && at)
        result = QRect(at->dst_x, at->dst_y, geometry->width, geometry->height);
    std::free(geometry);
    std::free(at);
    return result;
}

// The input rectangles are relative to the window, so their bounding box is shifted by area(). For
// example, (0,10,200,30) and (50,40,100,100) unite to (0,10,200,130); with the window at 300,0
// that becomes (300,10,200,130).
QRect XDisplay::inputArea(xcb_window_t window) const {
    xcb_shape_get_rectangles_reply_t* reply = xcb_shape_get_rectangles_reply(
        m_c, xcb_shape_get_rectangles(m_c, window, XCB_SHAPE_SK_INPUT), nullptr);
    QRect result;
    if (reply) {
        const xcb_rectangle_t* rectangles = xcb_shape_get_rectangles_rectangles(reply);
        for (int i = 0; i < xcb_shape_get_rectangles_rectangles_length(reply); ++i)
            result |=
                QRect(rectangles[i].x, rectangles[i].y, rectangles[i].width, rectangles[i].height);
    }
    std::free(reply);
    return result.translated(area(window).topLeft());
}

QRect XDisplay::framed(xcb_window_t window) const {
    const QList<uint32_t> extents =
        property(window, "_NET_FRAME_EXTENTS", XCB_ATOM_CARDINAL); // left, right, top, bottom
    // Anything but four values, including an unset property, gives an empty rectangle.
    if (extents.size() != 4)
        return {};
    // The frame is grown outward: area (100,50,800,600) with extents 4,4,28,4 becomes
    // (96,22,808,632).
    return area(window).adjusted(-int(extents[0]), -int(extents[2]), int(extents[1]),
                                 int(extents[3]));
}

QRect XDisplay::workArea(QSize screen) const {
    // Only the first four values are used, the first desktop's x, y, width and height.
    const QList<uint32_t> area = property(root(), "_NET_WORKAREA", XCB_ATOM_CARDINAL);
    if (area.size() < 4)
        return QRect(QPoint(0, 0), screen);
    return QRect(int(area[0]), int(area[1]), int(area[2]), int(area[3]));
}

QImage XDisplay::picture(xcb_window_t window) const {
    const QRect box = area(window);
    if (box.isEmpty())
        return {};
    xcb_get_image_reply_t* reply =
        xcb_get_image_reply(m_c,
                            xcb_get_image(m_c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0,
                                          uint16_t(box.width()), uint16_t(box.height()), ~0u),
                            nullptr);
    QImage result;
    // Xvfb's 24-bit screens come as 32 bits a pixel, blue first, as QImage's RGB32 has it.
    if (reply && reply->depth == 24 &&
        xcb_get_image_data_length(reply) == box.width() * box.height() * 4)
        result = QImage(xcb_get_image_data(reply), box.width(), box.height(), QImage::Format_RGB32)
                     .copy();
    std::free(reply);
    return result;
}

void XDisplay::close(xcb_window_t window) const {
    // An EWMH close request goes to the root window with the substructure masks, where the window
    // manager listens for it.
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = atom("_NET_CLOSE_WINDOW");
    message.data.data32[0] = XCB_CURRENT_TIME;
    message.data.data32[1] = 2; // from a pager
    xcb_send_event(m_c, 0, root(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    // Nothing on this connection waits for a reply afterwards, so without the flush the request
    // could stay buffered.
    xcb_flush(m_c);
}

} // namespace quillet::test
