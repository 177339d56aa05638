#include "ui/nook/x11/X11Panel.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QPainterPath>
#include <QPointer>
#include <QRegion>
#include <QWindow>

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <xcb/shape.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace quillet::nook::x11 {

namespace {

xcb_connection_t* connection() {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_window_t rootWindow(xcb_connection_t* c) {
    return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return result;
}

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

// Only the content takes the mouse. Without a compositor the window is also cut to its
// content, so that the rest of it doesn't cover the top of the screen in black (the shadow
// and the top corners' rounding are lost there); a compositor starting or stopping later is
// heard of through XFixes and the window shaped again.
class X11WindowSystem final : public WindowSystem, public QAbstractNativeEventFilter {
public:
    ~X11WindowSystem() override {
        if (m_filtering)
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
        if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
            auto* property = reinterpret_cast<xcb_property_notify_event_t*>(event);
            if (m_rootWatched &&
                (property->atom == m_activeAtom || property->atom == m_stackingAtom))
                followActiveWindow();
            return false; // Qt reads root properties of its own
        }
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
        xcb_send_event(c, 0, rootWindow(c),
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&message));
        xcb_flush(c);
    }

    // A state the window manager finds on the window when it maps it (Qt keeps states it
    // finds in the property when it maps the window).
    static void addInitialState(xcb_connection_t* c, xcb_window_t id, xcb_atom_t hint) {
        const xcb_atom_t state = atom(c, "_NET_WM_STATE");
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            c, xcb_get_property(c, 0, id, state, XCB_ATOM_ATOM, 0, 1024), nullptr);
        std::vector<xcb_atom_t> states;
        if (reply && reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
            const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
            states.assign(atoms, atoms + xcb_get_property_value_length(reply) / 4);
        }
        std::free(reply);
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
            std::vector<xcb_atom_t> states;
            xcb_get_property_reply_t* reply = xcb_get_property_reply(
                c, xcb_get_property(c, 0, id, state, XCB_ATOM_ATOM, 0, 1024), nullptr);
            if (reply && reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
                const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
                states.assign(atoms, atoms + xcb_get_property_value_length(reply) / 4);
            }
            std::free(reply);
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
            xcb_send_event(c, 0, rootWindow(c),
                           XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT |
                               XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                           reinterpret_cast<const char*>(&message));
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

    // EWMH stacks a focused full-screen window above every "above" window, but keeps a window
    // above the one it is transient for, in that window's layer. So while a full-screen window
    // has the focus the panel declares itself its transient, and stops as soon as the focus
    // moves on. The window manager says so through _NET_ACTIVE_WINDOW and restacks (the
    // stacking list changes) when a window goes full-screen.
    void keepAboveFullScreen(QWindow& window, bool on) override {
        m_above = &window;
        m_keepAbove = on;
        m_raisedOver = XCB_NONE; // a setting changed: it holds from now on
        watchRoot();
        followActiveWindow();
    }

    void raise(QWindow& window) override {
        m_above = &window;
        watchRoot();
        if (xcb_connection_t* c = connection())
            m_raisedOver = activeWindow(c);
        followActiveWindow();
        window.raise();
    }

    void giveBackFocus(QWindow& window) override {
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
        xcb_send_event(c, 0, rootWindow(c),
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&message));
        xcb_flush(c);
    }

private:
    void watchRoot() {
        xcb_connection_t* c = connection();
        if (m_rootWatched || !c)
            return;
        m_rootWatched = true;
        m_activeAtom = atom(c, "_NET_ACTIVE_WINDOW");
        m_stackingAtom = atom(c, "_NET_CLIENT_LIST_STACKING");
        m_stateAtom = atom(c, "_NET_WM_STATE");
        m_fullScreenAtom = atom(c, "_NET_WM_STATE_FULLSCREEN");
        m_restackAtom = atom(c, "_NET_RESTACK_WINDOW");
        // Added to the events Qt already takes from the root window, not in their place.
        const xcb_window_t root = rootWindow(c);
        xcb_get_window_attributes_reply_t* attributes =
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, root), nullptr);
        const uint32_t mask =
            (attributes ? attributes->your_event_mask : 0) | XCB_EVENT_MASK_PROPERTY_CHANGE;
        std::free(attributes);
        xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
        filterEvents();
    }

    static xcb_window_t windowProperty(xcb_connection_t* c, xcb_window_t window,
                                       xcb_atom_t property) {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            c, xcb_get_property(c, 0, window, property, XCB_ATOM_WINDOW, 0, 1), nullptr);
        xcb_window_t value = XCB_NONE;
        if (reply && reply->format == 32 && xcb_get_property_value_length(reply) >= 4)
            value = *static_cast<xcb_window_t*>(xcb_get_property_value(reply));
        std::free(reply);
        return value;
    }
    xcb_window_t activeWindow(xcb_connection_t* c) const {
        return windowProperty(c, rootWindow(c), m_activeAtom);
    }
    static xcb_window_t transientFor(xcb_connection_t* c, xcb_window_t window) {
        return windowProperty(c, window, XCB_ATOM_WM_TRANSIENT_FOR);
    }

    bool fullScreen(xcb_connection_t* c, xcb_window_t window) const {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            c, xcb_get_property(c, 0, window, m_stateAtom, XCB_ATOM_ATOM, 0, 64), nullptr);
        bool result = false;
        if (reply && reply->format == 32) {
            const auto* states = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
            const int count = xcb_get_property_value_length(reply) / 4;
            result = std::find(states, states + count, m_fullScreenAtom) != states + count;
        }
        std::free(reply);
        return result;
    }

    void followActiveWindow() {
        xcb_connection_t* c = connection();
        if (!c || !m_above)
            return;
        const xcb_window_t own = xcb_window_t(m_above->winId());
        const xcb_window_t active = activeWindow(c);
        if (active != XCB_NONE && active != own)
            m_lastForeign = active; // where the focus goes back after the picker
        if (active != m_raisedOver)
            m_raisedOver = XCB_NONE; // brought to front only until the focus moves on
        const bool above = (m_keepAbove || m_raisedOver != XCB_NONE) && active != XCB_NONE &&
                           active != own && fullScreen(c, active);
        const xcb_window_t parent = above ? active : XCB_NONE;
        // Read back rather than remembered: Qt clears the property each time it shows the window.
        if (parent == transientFor(c, own))
            return;
        if (parent == XCB_NONE) {
            xcb_delete_property(c, own, XCB_ATOM_WM_TRANSIENT_FOR);
        } else {
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, own, XCB_ATOM_WM_TRANSIENT_FOR,
                                XCB_ATOM_WINDOW, 32, 1, &parent);
            // Not every window manager restacks when the property changes (xfwm4 does not):
            // ask for the place above the full-screen window outright.
            xcb_client_message_event_t message{};
            message.response_type = XCB_CLIENT_MESSAGE;
            message.format = 32;
            message.window = own;
            message.type = m_restackAtom;
            message.data.data32[0] = 2; // from a pager-like tool, which window managers obey
            message.data.data32[1] = parent;
            message.data.data32[2] = XCB_STACK_MODE_ABOVE;
            xcb_send_event(c, 0, rootWindow(c),
                           XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT |
                               XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                           reinterpret_cast<const char*>(&message));
        }
        xcb_flush(c);
    }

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
        filterEvents();
        m_watching = true;
    }

    void filterEvents() {
        if (!m_filtering)
            qGuiApp->installNativeEventFilter(this);
        m_filtering = true;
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
    bool m_watching = false;  // compositor changes are heard
    bool m_filtering = false; // the event filter is installed
    QPointer<QWindow> m_above;
    bool m_keepAbove = false;
    bool m_rootWatched = false;
    xcb_window_t m_raisedOver = XCB_NONE;
    xcb_window_t m_lastForeign = XCB_NONE;
    xcb_atom_t m_activeAtom = XCB_NONE;
    xcb_atom_t m_stackingAtom = XCB_NONE;
    xcb_atom_t m_stateAtom = XCB_NONE;
    xcb_atom_t m_fullScreenAtom = XCB_NONE;
    xcb_atom_t m_restackAtom = XCB_NONE;
    bool m_compositing = false;
    xcb_atom_t m_selection = XCB_NONE;
    uint8_t m_xfixesEvents = 0;
};

// Grabs Control-Shift with Space, L and Q on the root window, also with Caps Lock and Num
// Lock on (X11 treats each lock combination as a different key chord).
class X11GlobalHotKey final : public GlobalHotKey, public QAbstractNativeEventFilter {
public:
    explicit X11GlobalHotKey(std::function<void(int)> pressed)
        : m_pressed(std::move(pressed)) {}
    ~X11GlobalHotKey() override {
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

    void registerHotKeys() override {
        xcb_connection_t* c = connection();
        if (!c || m_registered)
            return;
        m_registered = true;
        qGuiApp->installNativeEventFilter(this);
        xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(c);
        const struct {
            xcb_keysym_t sym;
            int id;
        } keys[] = {{XK_space, 1}, {XK_l, 2}, {XK_q, 3}};
        for (const auto& key : keys) {
            xcb_keycode_t* codes =
                symbols ? xcb_key_symbols_get_keycode(symbols, key.sym) : nullptr;
            for (xcb_keycode_t* code = codes; code && *code != XCB_NO_SYMBOL; ++code) {
                m_bindings.push_back({*code, key.id});
                for (uint16_t locks : kLockVariants)
                    xcb_grab_key(c, 1, rootWindow(c), uint16_t(kChord | locks), *code,
                                 XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
            }
            std::free(codes);
        }
        if (symbols)
            xcb_key_symbols_free(symbols);
        xcb_flush(c);
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t")
            return false;
        auto* event = static_cast<xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_KEY_PRESS)
            return false;
        auto* press = reinterpret_cast<xcb_key_press_event_t*>(event);
        if ((press->state & kIgnored) != kChord)
            return false;
        for (const Binding& binding : m_bindings) {
            if (binding.code == press->detail) {
                m_pressed(binding.id);
                return true;
            }
        }
        return false;
    }

private:
    static constexpr uint16_t kChord = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT;
    static constexpr uint16_t kNumLock = XCB_MOD_MASK_2;
    static constexpr uint16_t kLockVariants[] = {0, XCB_MOD_MASK_LOCK, kNumLock,
                                                 XCB_MOD_MASK_LOCK | kNumLock};
    // Every modifier that matters, i.e. all but the locks.
    static constexpr uint16_t kIgnored = uint16_t(0xff & ~(XCB_MOD_MASK_LOCK | kNumLock));

    struct Binding {
        xcb_keycode_t code;
        int id;
    };
    std::function<void(int)> m_pressed;
    std::vector<Binding> m_bindings;
    bool m_registered = false;
};

} // namespace

std::unique_ptr<WindowSystem> createWindowSystem() {
    return std::make_unique<X11WindowSystem>();
}
std::unique_ptr<GlobalHotKey> createGlobalHotKey(std::function<void(int)> pressed) {
    return std::make_unique<X11GlobalHotKey>(std::move(pressed));
}

} // namespace quillet::nook::x11
