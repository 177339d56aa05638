#pragma once

#include <QImage>
#include <QList>
#include <QRect>
#include <QString>

#include <xcb/xcb.h>

namespace quillet::test {

// The test's own connection to an X server, to see windows as the window manager placed them
// and as they are drawn.
class XDisplay {
public:
    explicit XDisplay(const QString& display);
    ~XDisplay();
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;
    bool connected() const;

    xcb_window_t root() const;
    xcb_atom_t atom(const char* name) const;
    // A property of 32-bit values (windows, atoms, cardinals).
    QList<uint32_t> property(xcb_window_t window, const char* name, xcb_atom_t type) const;
    QString title(xcb_window_t window) const;
    // The managed window of that title that is on screen; 0 if there is none.
    xcb_window_t shownWindow(const QString& title) const;
    // The window the window manager says is active; 0 if none.
    xcb_window_t activeWindow() const;
    // The window's own area on the screen.
    QRect area(xcb_window_t window) const;
    // The part of the window that takes the mouse, on the screen.
    QRect inputArea(xcb_window_t window) const;
    // With the window manager's frame around it (title bar, borders); empty until the window
    // manager said how wide its frame is.
    QRect framed(xcb_window_t window) const;
    // Where windows may go: the first desktop's work area, or the whole screen where the
    // window manager doesn't say.
    QRect workArea(QSize screen) const;
    // What the window shows, as drawn into it (also where a compositor draws the screen from
    // it later); null when it can't be read.
    QImage picture(xcb_window_t window) const;
    // Asks the window manager to close the window, as its close button does.
    void close(xcb_window_t window) const;

private:
    xcb_connection_t* m_c;
};

} // namespace quillet::test
