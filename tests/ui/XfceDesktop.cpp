/*
 * Runs an Xfce desktop on Qt's own X connection, so a QGuiApplication on X11 must exist. The
 * constructor writes the panel's settings into a temporary home and clears what an earlier window
 * manager left on the root. It then paints the root grey, starts xfconfd and xfwm4, and waits
 * until xfwm4 advertises _NET_WORKAREA. Any failure is kept in m_error and ends setup early;
 * startPanel() then refuses. The panel starts and stops apart from the rest, each time waiting for
 * the work area to move. The screen functions read the same connection.
 */
#include "ui/XfceDesktop.h"
#include "ui/XcbQueries.h"

#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace quillet::test {

namespace {

// The wait for xfwm4, for the panel's tray and for each change of the work area.
constexpr int kStartMs = 20000;

xcb_connection_t* connection() {
    return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
}

xcb_window_t root() {
    return xcb::root(connection());
}

xcb_atom_t atom(const char* name) {
    return xcb::atom(connection(), name);
}

QList<uint32_t> property(xcb_window_t window, const char* name, xcb_atom_t type) {
    return xcb::property(connection(), window, name, type);
}

bool windowManagerRunning() {
    return xcb::windowManagerRunning(connection());
}

// What a window manager leaves on the root window: a later one (or Qt reading the work area)
// must not find it.
void forgetWindowManager() {
    // Deleting a property that is not set has no effect, so a clean root is fine.
    for (const char* name : {"_NET_SUPPORTED", "_NET_SUPPORTING_WM_CHECK", "_NET_ACTIVE_WINDOW",
                             "_NET_WORKAREA", "_NET_CLIENT_LIST", "_NET_CLIENT_LIST_STACKING"})
        xcb_delete_property(connection(), root(), atom(name));
    // No reply is awaited, so the flush is what sends the deletions now.
    xcb_flush(connection());
}

// One panel along `edge` (p=6 the top-left corner, p=10 the bottom edge, at full length),
// with the status tray as its only plugin.
QByteArray panelSettings(XfceDesktop::Edge edge) {
    const char* position = edge == XfceDesktop::Edge::top ? "p=6;x=0;y=0" : "p=10;x=0;y=0";
    return QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="%1"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="icon-size" type="uint" value="16"/>
      <property name="size" type="uint" value="28"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
  </property>
</channel>
)")
        .arg(QLatin1String(position))
        .toUtf8();
}

// xfconfd is started by D-Bus activation on a desktop; the private bus activates nothing, so
// the test starts it from where the activation file says it is.
QString settingsDaemon() {
    // Looks in the XDG data folders first, then falls back to the usual system path.
    const QString service = QStandardPaths::locate(QStandardPaths::GenericDataLocation,
                                                   "dbus-1/services/org.xfce.Xfconf.service");
    QFile file(service.isEmpty() ? "/usr/share/dbus-1/services/org.xfce.Xfconf.service" : service);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The first Exec= value, trimmed; empty when the file is missing or has no such line.
    for (const QByteArray& line : file.readAll().split('\n'))
        if (line.startsWith("Exec="))
            return QString::fromUtf8(line.mid(5)).trimmed();
    return {};
}

std::unique_ptr<QProcess> start(const QString& program, const QStringList& arguments,
                                const QProcessEnvironment& environment) {
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(environment);
    // Output goes to the null device, so a program that writes a lot never blocks on a full pipe.
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    process->start(program, arguments);
    // On failure the unique_ptr deletes the QProcess, and the caller sees null.
    if (!process->waitForStarted(5000))
        return nullptr;
    return process;
}

void stop(std::unique_ptr<QProcess>& process) {
    if (!process)
        return;
    // SIGTERM first for an orderly exit, then a kill after 5 s with 2 s more to finish.
    if (process->state() != QProcess::NotRunning) {
        process->terminate();
        if (!process->waitForFinished(5000)) {
            process->kill();
            process->waitForFinished(2000);
        }
    }
    // A null pointer is what startPanel() and panelRect() read as "no panel".
    process.reset();
}

// The desktop's background (xfdesktop's wallpaper on a real desktop), grey so that the dark
// Nook shows against it; black again afterwards, as the X server starts it.
void paintDesktop(uint32_t pixel) {
    xcb_change_window_attributes(connection(), root(), XCB_CW_BACK_PIXEL, &pixel);
    // A width and height of zero clear the whole root, so the new background shows at once.
    xcb_clear_area(connection(), 0, root(), 0, 0, 0, 0);
    xcb_flush(connection());
}

QRect screenRect() {
    return QGuiApplication::primaryScreen()->geometry();
}

} // namespace

XfceDesktop::XfceDesktop(Edge edge)
    : m_edge(edge) {
    // Each early return leaves m_error set and starts nothing.
    if (!m_bus.error().isEmpty()) {
        m_error = m_bus.error();
        return;
    }
    for (const char* program : {"xfwm4", "xfce4-panel"})
        if (QStandardPaths::findExecutable(program).isEmpty()) {
            m_error = QString("%1 is not installed (scripts/bootstrap installs it)").arg(program);
            return;
        }
    const QString daemon = settingsDaemon();
    if (daemon.isEmpty()) {
        m_error = "xfconfd is not installed (scripts/bootstrap installs it with xfce4-panel)";
        return;
    }
    // Everything the desktop writes stays in its own folder.
    const QDir home(m_home.path());
    home.mkpath("config/xfce4/xfconf/xfce-perchannel-xml");
    QFile panel(home.filePath("config/xfce4/xfconf/xfce-perchannel-xml/xfce4-panel.xml"));
    if (!panel.open(QIODevice::WriteOnly) || panel.write(panelSettings(edge)) < 0) {
        m_error = "cannot write the panel's settings";
        return;
    }
    panel.close();
    // HOME and the XDG folders point into m_home, and the session bus is the private one, so no
    // real user settings are read or written.
    m_environment = QProcessEnvironment::systemEnvironment();
    m_environment.insert("DBUS_SESSION_BUS_ADDRESS", m_bus.address());
    m_environment.insert("HOME", home.path());
    m_environment.insert("XDG_CONFIG_HOME", home.filePath("config"));
    m_environment.insert("XDG_CACHE_HOME", home.filePath("cache"));
    m_environment.insert("XDG_DATA_HOME", home.filePath("data"));
    m_environment.insert("NO_AT_BRIDGE", "1"); // no accessibility bus on the private one
    // So that none of the programs tries to reach the session manager of the user's own session.
    m_environment.remove("SESSION_MANAGER");

    // The window manager of an earlier test has let go of the screen.
    if (!QTest::qWaitFor([] { return !windowManagerRunning(); }, 10000)) {
        m_error = "another window manager holds the screen";
        return;
    }
    // This must come before xfwm4 starts; a stale _NET_SUPPORTED from an earlier manager would
    // otherwise satisfy the wait below at once.
    forgetWindowManager();
    paintDesktop(0x808080);
    // The settings daemon starts before the programs that read their settings from it.
    m_settings = start(daemon, {}, m_environment);
    m_windowManager = start("xfwm4", {"--compositor=off"}, m_environment);
    if (!m_settings || !m_windowManager ||
        !QTest::qWaitFor(
            [] {
                // xfwm4 listing _NET_WORKAREA as supported is the sign it has taken the screen. A
                // failed start short-circuits, so there is no wait.
                return property(root(), "_NET_SUPPORTED", XCB_ATOM_ATOM)
                    .contains(atom("_NET_WORKAREA"));
            },
            kStartMs))
        m_error = "xfwm4 did not come up";
}

XfceDesktop::~XfceDesktop() {
    // Stops in the reverse order of starting.
    stop(m_panel);
    stop(m_windowManager);
    stop(m_settings);
    if (connection()) {
        forgetWindowManager();
        paintDesktop(0x000000);
    }
}

bool XfceDesktop::startPanel() {
    // False after a setup error, or when a panel already runs.
    if (!m_error.isEmpty() || m_panel)
        return false;
    m_panel = start("xfce4-panel", {}, m_environment);
    if (!m_panel)
        return false;
    QDBusConnection probe = m_bus.connect("xfce-desktop-probe");
    // The panel's tray registering the watcher name means it can take items. A failed wait leaves
    // the panel running; stopPanel() or the destructor ends it.
    const bool trayUp = QTest::qWaitFor(
        [&] {
            return probe.interface()->isServiceRegistered("org.kde.StatusNotifierWatcher").value();
        },
        kStartMs);
    return trayUp && waitForWorkArea(true);
}

bool XfceDesktop::stopPanel() {
    if (!m_panel)
        return false;
    stop(m_panel);
    return waitForWorkArea(false);
}

// With a top panel, the work area's top must drop below the screen's top; on a 1280x1024 screen
// with a 28 px panel it starts at 28. A bottom panel must raise the bottom instead. Without a
// panel the area must equal the screen exactly, which an empty work area never does.
bool XfceDesktop::waitForWorkArea(bool withPanel) const {
    return QTest::qWaitFor(
        [&] {
            const QRect area = screen::workArea();
            if (!withPanel)
                return area == screenRect();
            return m_edge == Edge::top ? area.top() > screenRect().top()
                                       : area.bottom() < screenRect().bottom();
        },
        kStartMs);
}

QRect XfceDesktop::panelRect() const {
    if (!m_panel)
        return {};
    // The first managed window typed as a dock is taken as the panel.
    const xcb_atom_t dock = atom("_NET_WM_WINDOW_TYPE_DOCK");
    for (uint32_t window : property(root(), "_NET_CLIENT_LIST", XCB_ATOM_WINDOW))
        if (property(window, "_NET_WM_WINDOW_TYPE", XCB_ATOM_ATOM).contains(dock))
            return screen::windowRect(window);
    return {};
}

namespace screen {

// Unlike XDisplay::workArea(), there is no fallback to the whole screen.
QRect workArea() {
    const QList<uint32_t> area = property(root(), "_NET_WORKAREA", XCB_ATOM_CARDINAL);
    if (area.size() < 4)
        return {};
    return QRect(int(area[0]), int(area[1]), int(area[2]), int(area[3]));
}

QRect windowRect(uint32_t window) {
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(connection(), xcb_get_geometry(connection(), window), nullptr);
    xcb_translate_coordinates_reply_t* at = xcb_translate_coordinates_reply(
        connection(), xcb_translate_coordinates(connection(), window, root(), 0, 0), nullptr);
    QRect rect;
    if (geometry && at)
        rect = QRect(at->dst_x, at->dst_y, geometry->width, geometry->height);
    std::free(geometry);
    std::free(at);
    return rect;
}

QRect inputRect(uint32_t window) {
    xcb_shape_get_rectangles_reply_t* reply = xcb_shape_get_rectangles_reply(
        connection(), xcb_shape_get_rectangles(connection(), window, XCB_SHAPE_SK_INPUT), nullptr);
    QRect united;
    if (reply) {
        const xcb_rectangle_t* rects = xcb_shape_get_rectangles_rectangles(reply);
        for (int i = 0; i < xcb_shape_get_rectangles_rectangles_length(reply); ++i)
            united |= QRect(rects[i].x, rects[i].y, rects[i].width, rects[i].height);
    }
    std::free(reply);
    return united.translated(windowRect(window).topLeft());
}

// Only direct children of the root are read. Override-redirect windows are never framed by the
// window manager, so menus and tooltips stay there.
QList<QRect> popups(QSize minimum) {
    QList<QRect> found;
    xcb_query_tree_reply_t* tree =
        xcb_query_tree_reply(connection(), xcb_query_tree(connection(), root()), nullptr);
    if (!tree)
        return found;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
        xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
            connection(), xcb_get_window_attributes(connection(), children[i]), nullptr);
        if (attributes && attributes->override_redirect &&
            attributes->map_state == XCB_MAP_STATE_VIEWABLE) {
            const QRect rect = windowRect(children[i]);
            if (rect.width() >= minimum.width() && rect.height() >= minimum.height())
                found.append(rect);
        }
        std::free(attributes);
    }
    std::free(tree);
    return found;
}

QList<uint32_t> windowsTitled(const QString& title) {
    QProcess search;
    // The title works as a regular expression anchored at both ends. A missing xdotool gives no
    // output and so no windows.
    search.start("xdotool", {"search", "--onlyvisible", "--name", "^" + title + "$"});
    search.waitForFinished(10000);
    QList<uint32_t> windows;
    for (const QByteArray& id : search.readAllStandardOutput().split('\n'))
        if (!id.trimmed().isEmpty())
            windows.append(id.trimmed().toUInt());
    return windows;
}

QImage picture(const QRect& rect) {
    // Window 0 is the root, so the rectangle is in screen coordinates. RGB32 lets two grabs be
    // compared with ==.
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, rect.x(), rect.y(), rect.width(), rect.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

QImage stillPicture(const QRect& rect) {
    QImage last;
    int same = 0;
    // Polls every 100 ms, at most 100 times. The first grab compares against a null image, so four
    // equal grabs in a row are needed, about 400 ms at the least. If the area never settles, the
    // last grab is returned.
    for (int i = 0; i < 100 && same < 3; ++i) {
        QTest::qWait(100);
        QImage now = picture(rect);
        same = now == last ? same + 1 : 0;
        last = std::move(now);
    }
    return last;
}

} // namespace screen

} // namespace quillet::test
