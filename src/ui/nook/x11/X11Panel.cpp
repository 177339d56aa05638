#include "ui/nook/x11/X11Panel.h"

#include "ui/nook/x11/FullScreenStacking.h"
#include "ui/nook/x11/HotKeyGrabber.h"
#include "ui/nook/x11/XcbConnection.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QPainterPath>
#include <QPointer>
#include <QRegion>
#include <QWindow>

#include <X11/Xlib.h>
#include <xcb/shape.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace quillet::nook::x11 {

namespace {

// EWMH: a compositing manager owns the selection _NET_WM_CM_Sn of screen n. Without one,
// the see-through parts of a window show black.
xcb_atom_t compositorSelection(xcb_connection_t* c) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    const int screen = x11 && x11->display() ? DefaultScreen(x11->display()) : 0;
    return atom(c, ("_NET_WM_CM_S" + std::to_string(screen)).c_str());
}

bool selectionOwned(xcb_connection_t* c, xcb_atom_t selection) {
    xcb_get_selection_owner_reply_t* reply =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
    const bool owned = reply && reply->owner != XCB_NONE;
    std::free(reply);
    return owned;
}

// `rect` (window coordinates) in device pixels, scaled before it is cut into rectangles so
// that fractional scales leave no seams; with `roundBottom`, the panel's rounder bottom
// corners too.
QRegion deviceRegion(const QRect& rect, qreal scale, bool roundBottom) {
    const QRectF box(rect.x() * scale, rect.y() * scale, rect.width() * scale,
                     rect.height() * scale);
    if (!roundBottom)
        return QRegion(box.toAlignedRect());
    const qreal radius = 22 * scale;
    QPainterPath rounded;
    rounded.addRoundedRect(box, radius, radius);
    return QRegion(rounded.toFillPolygon().toPolygon()) +
           QRegion(box.adjusted(0, 0, 0, -radius).toAlignedRect());
}

void setShape(xcb_connection_t* c, xcb_shape_kind_t kind, QWindow& window, const QRegion& region) {
    std::vector<xcb_rectangle_t> rects;
    for (const QRect& r : region)
        rects.push_back(
            {int16_t(r.x()), int16_t(r.y()), uint16_t(r.width()), uint16_t(r.height())});
    xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, kind, XCB_CLIP_ORDERING_UNSORTED,
                         xcb_window_t(window.winId()), 0, 0, uint32_t(rects.size()), rects.data());
}

// The panel's window on X11: its shapes, its desktop and its taskbar entry here, its stacking
// over a full-screen window in FullScreenStacking.
//
// Only the content takes the mouse. Without a compositor the window is also cut to its
// content, so that the rest of it doesn't cover the top of the screen in black (the shadow
// and the top corners' rounding are lost there); a compositor starting or stopping later is
// heard of through XFixes and the window shaped again.
class X11WindowSystem final : public WindowSystem, public QAbstractNativeEventFilter {
public:
    X11WindowSystem() = default;
    ~X11WindowSystem() override {
        if (m_watching)
            qGuiApp->removeNativeEventFilter(this);
    }

    void setInputRegion(QWindow& window, const QRect& rect) override {
        m_window = &window;
        m_rect = rect;
        watchCompositor();
        applyShapes();
    }
    void setToolTipRect(QWindow& window, const QRect& rect) override {
        m_window = &window;
        m_tipRect = rect;
        if (!m_compositing) // with a compositor the whole window is drawn already
            applyShapes();
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t")
            return false;
        auto* event = static_cast<xcb_generic_event_t*>(message);
        if (!m_watching ||
            (event->response_type & 0x7f) != m_xfixesEvents + XCB_XFIXES_SELECTION_NOTIFY)
            return false;
        auto* notify = reinterpret_cast<xcb_xfixes_selection_notify_event_t*>(event);
        if (notify->selection == m_selection) {
            m_compositing = notify->owner != XCB_NONE;
            applyShapes();
        }
        return false; // Qt follows selections of its own
    }
    void showOnAllDesktops(QWindow& window) override {
        xcb_connection_t* c = connection();
        if (!c)
            return;
        const uint32_t everyDesktop = 0xFFFFFFFF;
        const xcb_atom_t desktop = atom(c, "_NET_WM_DESKTOP");
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, xcb_window_t(window.winId()), desktop,
                            XCB_ATOM_CARDINAL, 32, 1, &everyDesktop);
        // xfwm4 reads "every desktop" in that property as its last desktop when it first
        // manages the window (the panel would live, unmapped, on a desktop nobody looks at);
        // the sticky state says the same in a way it takes.
        if (!window.isVisible())
            addInitialState(c, xcb_window_t(window.winId()), atom(c, "_NET_WM_STATE_STICKY"));
        // A window already mapped asks the window manager instead.
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = xcb_window_t(window.winId());
        message.type = desktop;
        message.data.data32[0] = everyDesktop;
        message.data.data32[1] = 1; // from a normal application
        askWindowManager(c, message);
        xcb_flush(c);
    }

    // A state the window manager finds on the window when it maps it (Qt keeps states it
    // finds in the property when it maps the window).
    static void addInitialState(xcb_connection_t* c, xcb_window_t id, xcb_atom_t hint) {
        const xcb_atom_t state = atom(c, "_NET_WM_STATE");
        std::vector<xcb_atom_t> states = atomList(c, id, state);
        if (std::find(states.begin(), states.end(), hint) == states.end())
            states.push_back(hint);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32,
                            uint32_t(states.size()), states.data());
    }

    // _NET_WM_STATE_SKIP_TASKBAR and _SKIP_PAGER: on the unmapped window in the property
    // (Qt keeps states it finds there when it maps the window), on a mapped one by asking the
    // window manager.
    void setTaskbarEntry(QWindow& window, bool shown) override {
        xcb_connection_t* c = connection();
        if (!c)
            return;
        const xcb_window_t id = xcb_window_t(window.winId());
        const xcb_atom_t state = atom(c, "_NET_WM_STATE");
        const xcb_atom_t skip[] = {atom(c, "_NET_WM_STATE_SKIP_TASKBAR"),
                                   atom(c, "_NET_WM_STATE_SKIP_PAGER")};
        if (!window.isVisible()) {
            std::vector<xcb_atom_t> states = atomList(c, id, state);
            for (xcb_atom_t hint : skip) {
                std::erase(states, hint);
                if (!shown)
                    states.push_back(hint);
            }
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32,
                                uint32_t(states.size()), states.data());
        } else {
            xcb_client_message_event_t message{};
            message.response_type = XCB_CLIENT_MESSAGE;
            message.format = 32;
            message.window = id;
            message.type = state;
            message.data.data32[0] = shown ? 0 : 1; // remove or add
            message.data.data32[1] = skip[0];
            message.data.data32[2] = skip[1];
            message.data.data32[3] = 1; // from a normal application
            askWindowManager(c, message);
        }
        xcb_flush(c);
    }

    bool pointerButtonDown() override {
        xcb_connection_t* c = connection();
        if (!c)
            return false;
        xcb_query_pointer_reply_t* reply =
            xcb_query_pointer_reply(c, xcb_query_pointer(c, rootWindow(c)), nullptr);
        const bool down =
            reply && (reply->mask & (XCB_BUTTON_MASK_1 | XCB_BUTTON_MASK_2 | XCB_BUTTON_MASK_3));
        std::free(reply);
        return down;
    }

    void keepAboveFullScreen(QWindow& window, bool on) override {
        m_stacking.keepAbove(window, on);
    }
    void raise(QWindow& window) override { m_stacking.bringToFront(window); }
    void keepPlace(QWindow& window) override { m_stacking.keepPlace(window); }
    void giveBackFocus(QWindow& window) override { m_stacking.giveBackFocus(window); }

private:
    void watchCompositor() {
        xcb_connection_t* c = connection();
        if (m_watchStarted || !c)
            return;
        m_watchStarted = true;
        m_selection = compositorSelection(c);
        m_compositing = selectionOwned(c, m_selection);
        const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(c, &xcb_xfixes_id);
        if (!xfixes || !xfixes->present)
            return; // decided once, then
        std::free(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), nullptr));
        xcb_xfixes_select_selection_input(
            c, rootWindow(c), m_selection,
            XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
        m_xfixesEvents = xfixes->first_event;
        qGuiApp->installNativeEventFilter(this);
        m_watching = true;
    }

    void applyShapes() {
        xcb_connection_t* c = connection();
        if (!c || !m_window)
            return;
        QWindow& window = *m_window;
        const qreal scale = window.devicePixelRatio();
        const QRegion none;
        setShape(c, XCB_SHAPE_SK_INPUT, window,
                 m_rect.isEmpty() ? none : deviceRegion(m_rect, scale, false));
        if (m_compositing)
            xcb_shape_mask(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, xcb_window_t(window.winId()),
                           0, 0, XCB_NONE);
        else
            setShape(c, XCB_SHAPE_SK_BOUNDING, window,
                     m_rect.isEmpty() ? none
                                      : deviceRegion(m_rect, scale, true) +
                                            deviceRegion(m_tipRect, scale, false));
        xcb_flush(c);
    }

    QPointer<QWindow> m_window;
    QRect m_rect;
    QRect m_tipRect;
    bool m_watchStarted = false;
    bool m_watching = false; // compositor changes are heard, through the event filter
    FullScreenStacking m_stacking;
    bool m_compositing = false;
    xcb_atom_t m_selection = XCB_NONE;
    uint8_t m_xfixesEvents = 0;
};

} // namespace

std::unique_ptr<WindowSystem> createWindowSystem() {
    return std::make_unique<X11WindowSystem>();
}
std::unique_ptr<GlobalHotKey> createGlobalHotKey(std::function<void(int)> pressed) {
    return std::make_unique<HotKeyGrabber>(std::move(pressed));
}

} // namespace quillet::nook::x11
