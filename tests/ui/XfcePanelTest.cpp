#include "support/Eventually.h"
#include "support/TempHome.h"
#include "ui/FakeStatusNotifierWatcher.h"
#include "ui/PrivateXServer.h"
#include "ui/QuilletProgram.h"
#include "ui/XfceDesktop.h"

#include <QColor>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <ostream>

using namespace quillet;
using namespace quillet::test;

// Xfce's own panel and window manager around the real program: the tray menu as a user works
// it, and the Nook beside the panel in either order of starting.

namespace {

#define START_XFCE_OR_SKIP(desktop)                                                                \
    if ((desktop).error().contains("not installed"))                                               \
        GTEST_SKIP() << (desktop).error().toStdString();                                           \
    ASSERT_EQ((desktop).error(), QString())

// With QUILLET_SCREENSHOT_DIR set, the screen as it is now goes there as `name`.png, to be
// looked at.
void keepPicture(const QString& name) {
    const QString folder = qEnvironmentVariable("QUILLET_SCREENSHOT_DIR");
    if (!folder.isEmpty())
        screen::picture(QGuiApplication::primaryScreen()->geometry())
            .save(QDir(folder).filePath(name + ".png"));
}

// The box of the pixels where `after` differs from `before` (same size); empty when none.
QRect changed(const QImage& before, const QImage& after) {
    QRect box;
    for (int y = 0; y < after.height(); ++y)
        for (int x = 0; x < after.width(); ++x)
            if (before.pixel(x, y) != after.pixel(x, y))
                box |= QRect(x, y, 1, 1);
    return box;
}

// The one item a user works with: the bus name of the tray's first registered item, as the
// panel's own watcher lists it ("name/path").
QString trayItem(QDBusConnection bus) {
    QDBusMessage get =
        QDBusMessage::createMethodCall("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                                       "org.freedesktop.DBus.Properties", "Get");
    get << QString("org.kde.StatusNotifierWatcher") << QString("RegisteredStatusNotifierItems");
    const QDBusMessage reply = bus.call(get, QDBus::Block, 5000);
    const QStringList items =
        reply.arguments().value(0).value<QDBusVariant>().variant().toStringList();
    return items.isEmpty() ? QString() : items.first().section('/', 0, 0);
}

// The Nook's window: the program's visible window of the Nook's fixed size.
uint32_t nookWindow() {
    for (uint32_t window : screen::windowsTitled("Quillet"))
        if (screen::windowRect(window).size() == QSize(840, 900))
            return window;
    return 0;
}

} // namespace

// Play Demo chosen from the tray menu of Xfce's panel, as a user does it: a right click on
// the icon opens the menu the panel draws itself (dbusmenu, which sends its events in groups),
// and a click on the item plays the demo, whose card the Nook then shows. The item is found on
// screen by moving the menu's highlight down its items with the arrow keys.
TEST(XfcePanel, PlayDemoFromTheTrayMenuPlaysTheDemo) {
    SKIP_WITHOUT_X();
    XfceDesktop desktop(XfceDesktop::Edge::top);
    START_XFCE_OR_SKIP(desktop);
    ASSERT_TRUE(desktop.startPanel());
    const QRect panel = desktop.panelRect();
    ASSERT_FALSE(panel.isEmpty());
    // The pointer away from the panel, where no tooltip of it opens.
    xdotool({"mousemove", "--sync", "640", "700"});
    const QImage emptyPanel = screen::stillPicture(panel);

    TempHome home;
    Program quillet(home, desktop.bus().address());
    quillet.start();
    QDBusConnection reader = desktop.bus().connect("menu-reader");
    ASSERT_EVENTUALLY_FOR(!trayItem(reader).isEmpty(), 20000);
    QRect icon;
    ASSERT_EVENTUALLY_FOR(!(icon = changed(emptyPanel, screen::stillPicture(panel))).isEmpty(),
                          20000);
    icon.translate(panel.topLeft());
    ASSERT_LE(icon.width(), 64) << "not one icon: " << icon.width() << " px wide";

    // The items a user sees, in order, from what the panel reads.
    QString error;
    const MenuEntry menu = readMenu(reader, trayItem(reader), &error);
    ASSERT_EQ(error, QString());
    QStringList shown, enabled;
    for (const MenuEntry& entry : menu.children)
        if (entry.visible() && !entry.separator()) {
            shown.append(entry.label());
            if (entry.enabled())
                enabled.append(entry.label());
        }
    ASSERT_TRUE(enabled.contains("Play Demo")) << shown.join(", ").toStdString();

    xdotool({"mousemove", "--sync", QString::number(icon.center().x()),
             QString::number(icon.center().y())});
    xdotool({"click", "3"});
    QList<QRect> menus;
    ASSERT_EVENTUALLY_FOR(!(menus = screen::popups(QSize(100, 100))).isEmpty(), 10000);
    const QRect menuRect = menus.first();
    ASSERT_GE(menuRect.top(), panel.bottom()) << "the menu opens below the panel";
    const QImage unlit = screen::stillPicture(menuRect);
    keepPicture("xfce-tray-menu");

    // Each Down lights the next item the menu lets the keyboard reach; after the last it comes
    // back to the first.
    QList<QRect> rows;
    for (int press = 0; press <= shown.size(); ++press) {
        xdotool({"key", "Down"});
        QRect row;
        const bool moved = QTest::qWaitFor(
            [&] {
                row = changed(unlit, screen::picture(menuRect));
                return !row.isEmpty() && row.height() < menuRect.height() / 3 &&
                       (rows.isEmpty() || row != rows.last()) &&
                       changed(unlit, screen::picture(menuRect)) == row;
            },
            10000);
        if (!moved || (!rows.isEmpty() && row == rows.first()))
            break;
        rows.append(row);
    }
    // GTK lets the keyboard reach either every item or the enabled ones only.
    const QStringList reached = rows.size() == shown.size() ? shown : enabled;
    ASSERT_EQ(rows.size(), reached.size()) << "rows lit: " << rows.size();
    const QPoint playDemo = menuRect.topLeft() + rows[int(reached.indexOf("Play Demo"))].center();

    EXPECT_FALSE(quillet.saw("[Nook] shows card: "));
    xdotool({"mousemove", "--sync", QString::number(playDemo.x()), QString::number(playDemo.y())});
    xdotool({"click", "1"});
    ASSERT_EVENTUALLY_FOR(quillet.saw("[Nook] shows card: "), 20000);
    // On screen: the Nook has grown from its pill into the card, drawn dark over the grey
    // desktop well below where the pill ends.
    QRect nook;
    ASSERT_EVENTUALLY_FOR((nook = screen::inputRect(nookWindow())).height() > 300, 10000);
    const QRect inTheCard(nook.center().x() - 100, nook.top() + 200, 200, 40);
    ASSERT_EVENTUALLY_FOR(QColor(screen::stillPicture(inTheCard).pixel(100, 20)).lightness() < 40,
                          10000);
    EXPECT_TRUE(screen::popups(QSize(100, 100)).isEmpty()) << "the menu stayed open";
    keepPicture("xfce-demo-card");
}

namespace {

struct PanelCase {
    const char* name;
    XfceDesktop::Edge edge;
};

void PrintTo(const PanelCase& panelCase, std::ostream* out) {
    *out << panelCase.name << " edge";
}

class NookBesideXfcePanel : public testing::TestWithParam<PanelCase> {};

// Where the Nook hangs with the work area `area`: centred, from the area's top.
QPoint hangingPoint(const QRect& area) {
    const QRect screenRect = QGuiApplication::primaryScreen()->geometry();
    return QPoint(screenRect.center().x() + 1 - 420, area.top());
}

// What the Nook says when it has followed the work area to `point`.
QString hungAt(QPoint point) {
    return QString("work area changed: the Nook hangs at %1,%2").arg(point.x()).arg(point.y());
}

// Drags the window under `from` by `offset` with the window manager's own gesture (Alt and
// the left button), as a user moves a window that has no title bar.
void altDrag(QPoint from, QPoint offset) {
    xdotool({"mousemove", "--sync", QString::number(from.x()), QString::number(from.y())});
    xdotool({"keydown", "alt"});
    xdotool({"mousedown", "1"});
    for (int step = 1; step <= 4; ++step) {
        const QPoint at = from + offset * step / 4;
        xdotool({"mousemove", "--sync", QString::number(at.x()), QString::number(at.y())});
    }
    xdotool({"mouseup", "1"});
    xdotool({"keyup", "alt"});
}

} // namespace

// The panel starting before Quillet, or after it, or quitting: the Nook ends up in the same
// place, never over the panel (xfwm4 keeps a window out of a panel that is there first, but
// leaves windows where they are when a panel comes later). A Nook the user has moved stays
// where it was put.
TEST_P(NookBesideXfcePanel, SitsTheSameWhicheverStartsFirst) {
    SKIP_WITHOUT_X();
    const QString edge = GetParam().name;
    XfceDesktop desktop(GetParam().edge);
    START_XFCE_OR_SKIP(desktop);
    const QRect screenRect = QGuiApplication::primaryScreen()->geometry();
    const auto nookAt = [] { return screen::windowRect(nookWindow()).topLeft(); };
    const auto clearOf = [](const QRect& panel) {
        const QRect content = screen::inputRect(nookWindow());
        return !content.isEmpty() && !content.intersects(panel);
    };

    QPoint panelFirst;
    QImage emptyPanel;
    {
        SCOPED_TRACE("the panel first");
        ASSERT_TRUE(desktop.startPanel());
        const QRect panel = desktop.panelRect();
        emptyPanel = screen::stillPicture(panel);
        TempHome home;
        Program quillet(home, desktop.bus().address());
        quillet.start();
        ASSERT_EVENTUALLY_FOR(nookWindow() != 0, 20000);
        ASSERT_EVENTUALLY_FOR(nookAt() == hangingPoint(screen::workArea()), 20000);
        ASSERT_EVENTUALLY_FOR(clearOf(panel), 10000);
        panelFirst = nookAt();
        keepPicture("xfce-" + edge + "-panel-first");
    }

    TempHome home;
    Program quillet(home, desktop.bus().address());
    {
        SCOPED_TRACE("Quillet first");
        ASSERT_TRUE(desktop.stopPanel());
        quillet.start();
        ASSERT_EVENTUALLY_FOR(nookWindow() != 0, 20000);
        ASSERT_EVENTUALLY_FOR(nookAt() == hangingPoint(screenRect), 20000);
        ASSERT_TRUE(desktop.startPanel());
        ASSERT_EVENTUALLY_FOR(nookAt() == panelFirst, 10000);
        ASSERT_EVENTUALLY_FOR(quillet.saw(hungAt(panelFirst)), 10000);
        EXPECT_TRUE(clearOf(desktop.panelRect()));
        // The tray icon comes too, once the panel's tray is there to take it.
        ASSERT_EVENTUALLY_FOR(
            !changed(emptyPanel, screen::stillPicture(desktop.panelRect())).isEmpty(), 20000);
        keepPicture("xfce-" + edge + "-panel-after");
    }
    {
        SCOPED_TRACE("the panel quits");
        ASSERT_TRUE(desktop.stopPanel());
        ASSERT_EVENTUALLY_FOR(nookAt() == hangingPoint(screenRect), 10000);
        ASSERT_EVENTUALLY_FOR(quillet.saw(hungAt(hangingPoint(screenRect))), 10000);
    }

    {
        SCOPED_TRACE("moved by hand, then the panel starts");
        // Placed again a moment ago: its input shape follows once it has drawn there.
        ASSERT_EVENTUALLY_FOR(!screen::inputRect(nookWindow()).isEmpty(), 10000) << nookWindow();
        const QRect content = screen::inputRect(nookWindow());
        const QPoint offset(-100, 200);
        altDrag(QPoint(content.left() + 60, content.center().y()), offset);
        const QPoint moved = hangingPoint(screenRect) + offset;
        ASSERT_EVENTUALLY_FOR(nookAt() == moved, 10000);
        const QString stays = "work area changed: the Nook stays where it was moved";
        ASSERT_FALSE(quillet.saw(stays));
        ASSERT_TRUE(desktop.startPanel());
        ASSERT_EVENTUALLY_FOR(quillet.saw(stays) || nookAt() != moved, 10000);
        EXPECT_TRUE(quillet.saw(stays)) << quillet.out.toStdString();
        EXPECT_EQ(nookAt(), moved);
    }
}

INSTANTIATE_TEST_SUITE_P(XfcePanel, NookBesideXfcePanel,
                         testing::Values(PanelCase{"top", XfceDesktop::Edge::top},
                                         PanelCase{"bottom", XfceDesktop::Edge::bottom}),
                         [](const testing::TestParamInfo<PanelCase>& param) {
                             return std::string(param.param.name) + "Edge";
                         });
