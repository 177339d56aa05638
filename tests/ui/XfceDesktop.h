#pragma once

#include "ui/PrivateSessionBus.h"

#include <QImage>
#include <QList>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <memory>

namespace quillet::test {

// An Xfce desktop of the test's own on the private X server: a grey background, xfwm4 and
// Xfce's own panel (xfce4-panel) holding one screen edge, with nothing on it but its status
// tray. Their
// settings come from xfconfd on a private session bus, out of a folder of their own. The
// panel starts and stops on demand; everything stops with the object, and what the window
// manager said of itself on the root window goes with it.
class XfceDesktop {
public:
    enum class Edge { top, bottom };

    explicit XfceDesktop(Edge edge);
    ~XfceDesktop();
    XfceDesktop(const XfceDesktop&) = delete;
    XfceDesktop& operator=(const XfceDesktop&) = delete;

    // Empty while the desktop runs; otherwise why it can't (a program missing, one that
    // didn't come up).
    const QString& error() const { return m_error; }
    PrivateSessionBus& bus() { return m_bus; }

    // Starts the panel and returns once it holds its edge (the window manager's work area has
    // left room for it) and its tray takes items; false when it doesn't within the time.
    bool startPanel();
    // Stops the panel and returns once its room is back in the work area.
    bool stopPanel();
    // Where the panel is on screen; empty while there is none.
    QRect panelRect() const;

private:
    bool waitForWorkArea(bool withPanel) const;

    PrivateSessionBus m_bus;
    QTemporaryDir m_home;
    QProcessEnvironment m_environment;
    Edge m_edge;
    QString m_error;
    std::unique_ptr<QProcess> m_settings;
    std::unique_ptr<QProcess> m_windowManager;
    std::unique_ptr<QProcess> m_panel;
};

// The X server as a user sees it, read by the test itself.
namespace screen {
// The window manager's work area (_NET_WORKAREA of the first desktop); empty without one.
QRect workArea();
// Where a window is on screen, its border left out.
QRect windowRect(uint32_t window);
// The part of `window` that takes the mouse (its input shape), on screen.
QRect inputRect(uint32_t window);
// The mapped override-redirect windows (menus, tooltips) at least `minimum` in size.
QList<QRect> popups(QSize minimum);
// The visible windows whose title is exactly `title`.
QList<uint32_t> windowsTitled(const QString& title);
// A picture of `rect` of the screen.
QImage picture(const QRect& rect);
// The picture of `rect` once it has stopped changing (three times the same in a row).
QImage stillPicture(const QRect& rect);
} // namespace screen

} // namespace quillet::test
