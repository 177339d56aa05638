#pragma once

#include <QAbstractNativeEventFilter>
#include <QPointer>
#include <QTimer>
#include <QWindow>

#include <xcb/xcb.h>

namespace quillet::nook::x11 {

// Keeps the panel stacked over a focused full-screen window (a call joined full-screen) while
// that is asked for, for good (always on top) or until the focus moves on (brought to front).
//
// EWMH stacks a focused full-screen window above every "above" window, but keeps a window
// above the one it is transient for, in that window's layer. So while a full-screen window has
// the focus the panel declares itself its transient, and stops as soon as the focus moves on.
// The window manager says so through _NET_ACTIVE_WINDOW and restacks (the stacking list
// changes) when a window goes full-screen; both are heard on the root window, and the focused
// window's own state changes on it, and the panel's place is asserted again on each. Being a
// transient, the panel is iconified with the call when the call is minimised; it maps itself
// again at once.
class FullScreenStacking final : public QAbstractNativeEventFilter {
public:
    FullScreenStacking();
    ~FullScreenStacking() override;

    // Stays over a focused full-screen window from now on while `on`.
    void keepAbove(QWindow& window, bool on);
    // Raises the window, over the focused full-screen window too, until the focus moves on.
    void bringToFront(QWindow& window);
    // Takes the place asked for again now, should something have been put over the window.
    void keepPlace(QWindow& window);
    // Hands the focus back to the last other window that had it, if the panel has it now.
    void giveBackFocus(QWindow& window);

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr* result) override;

private:
    void watchRoot();
    void watchActive(xcb_connection_t* c, xcb_window_t active, xcb_window_t own);
    void followActiveWindow();
    void checkAgainSoon(xcb_window_t parent);
    void comeBackIfIconic();
    void restack(xcb_connection_t* c, xcb_window_t own, xcb_window_t sibling, uint32_t mode);
    xcb_window_t activeWindow(xcb_connection_t* c) const;
    bool fullScreen(xcb_connection_t* c, xcb_window_t window) const;
    bool minimised(xcb_connection_t* c, xcb_window_t window) const;
    bool stackedAbove(xcb_connection_t* c, xcb_window_t upper, xcb_window_t lower) const;

    QPointer<QWindow> m_window;
    bool m_keepAbove = false;
    bool m_rootWatched = false; // the event filter is installed too
    xcb_window_t m_raisedOver = XCB_NONE;
    xcb_window_t m_watchedActive = XCB_NONE;
    xcb_window_t m_lastForeign = XCB_NONE;
    QTimer m_recheck;
    xcb_window_t m_checkedFor = XCB_NONE;
    int m_checksLeft = 0;
    xcb_atom_t m_activeAtom = XCB_NONE;
    xcb_atom_t m_stackingAtom = XCB_NONE;
    xcb_atom_t m_stateAtom = XCB_NONE;
    xcb_atom_t m_fullScreenAtom = XCB_NONE;
    xcb_atom_t m_restackAtom = XCB_NONE;
    xcb_atom_t m_wmStateAtom = XCB_NONE;
    xcb_atom_t m_hiddenAtom = XCB_NONE;
};

} // namespace quillet::nook::x11
