#include "app/shell/SingleInstance.h"
#include "support/Eventually.h"
#include "support/TempHome.h"
#include "ui/FakeStatusNotifierWatcher.h"
#include "ui/PrivateSessionBus.h"
#include "ui/PrivateXServer.h"
#include "ui/QuilletProgram.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

using namespace quillet;
using namespace quillet::test;

namespace {

bool windowNamed(const QString& name) {
    QProcess search;
    search.start("xdotool", {"search", "--name", "^" + name + "$"});
    search.waitForFinished(10000);
    return !search.readAllStandardOutput().trimmed().isEmpty();
}

// The menu's visible entries by label (separators left out).
QMap<QString, MenuEntry> visibleEntries(const MenuEntry& root) {
    QMap<QString, MenuEntry> entries;
    for (const MenuEntry& entry : root.children)
        if (!entry.separator() && entry.visible())
            entries.insert(entry.label(), entry);
    return entries;
}

QStringList visibleLabels(const MenuEntry& root) {
    QStringList labels;
    for (const MenuEntry& entry : root.children)
        if (!entry.separator() && entry.visible())
            labels.append(entry.label());
    return labels;
}

} // namespace

TEST(ShellX11, TheTrayMenuOverDBus) {
    SKIP_WITHOUT_X();
    PrivateSessionBus bus;
    ASSERT_EQ(bus.error(), QString());
    FakeStatusNotifierWatcher watcher(bus.connect("watcher"));
    QDBusConnection test = bus.connect("menu-reader");
    TempHome home;
    Program quillet(home, bus.address());
    quillet.start();
    ASSERT_EVENTUALLY_FOR(!watcher.items().isEmpty(), 20000);
    const QString item = watcher.items().first();

    QString error;
    MenuEntry menu = readMenu(test, item, &error);
    ASSERT_EQ(error, QString());
    EXPECT_EQ(visibleLabels(menu),
              (QStringList{"Start Listening", "Answer Picker", "Show Transcript",
                           "Rehearse Random Question", "Open Last Debrief", "Play Demo",
                           "Settings…", "Check for Updates…", "Quit Quillet"}));
    // Only keys that work are shown: the global hotkeys, once grabbed (no portal here).
    ASSERT_EVENTUALLY_FOR(
        !visibleEntries(readMenu(test, item, &error)).value("Start Listening").shortcut().isEmpty(),
        10000);
    menu = readMenu(test, item, &error);
    QMap<QString, MenuEntry> entries = visibleEntries(menu);
    for (const char* without :
         {"Show Transcript", "Play Demo", "Settings…", "Check for Updates…", "Quit Quillet"})
        EXPECT_TRUE(entries.value(without).shortcut().isEmpty()) << without;
    // Keys by their keysym names, as the hosts' dbusmenu readers take them.
    EXPECT_EQ(entries.value("Start Listening").shortcut(), "Control+Shift+L");
    EXPECT_EQ(entries.value("Answer Picker").shortcut(), "Control+Shift+space");
    // The pending update's item exists, hidden until a version is announced.
    int hidden = 0;
    for (const MenuEntry& entry : menu.children)
        hidden += !entry.separator() && !entry.visible() && entry.label().startsWith("Update to ");
    EXPECT_EQ(hidden, 1);

    // Items act: the transcript item flips its text.
    clickMenuItem(test, item, entries.value("Show Transcript").id);
    ASSERT_EVENTUALLY_FOR(visibleLabels(readMenu(test, item, &error)).contains("Hide Transcript"),
                          10000);

    // "Settings…" opens the settings window.
    clickMenuItem(test, item, entries.value("Settings…").id);
    ASSERT_EVENTUALLY_FOR(windowNamed("Quillet Settings"), 10000);

    // During a rehearsal (a live session) the update check is refused with its text.
    clickMenuItem(test, item, entries.value("Rehearse Random Question").id);
    ASSERT_EVENTUALLY_FOR(quillet.saw("[Nook] shows card: "), 10000);
    clickMenuItem(test, item, entries.value("Check for Updates…").id);
    ASSERT_EVENTUALLY_FOR(quillet.saw("Quillet doesn't check for updates while a session is live. "
                                      "Stop listening, then check again."),
                          10000);

    clickMenuItem(test, item, entries.value("Quit Quillet").id);
    ASSERT_TRUE(quillet.process.waitForFinished(10000));
    EXPECT_EQ(quillet.process.exitCode(), 0);
}

namespace {

// The title and description of the item's ToolTip property, (sa(iiay)ss).
QStringList toolTipOf(QDBusConnection bus, const QString& service) {
    QDBusMessage get = QDBusMessage::createMethodCall(service, "/StatusNotifierItem",
                                                      "org.freedesktop.DBus.Properties", "Get");
    get << QString("org.kde.StatusNotifierItem") << QString("ToolTip");
    const QDBusMessage reply = bus.call(get, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage)
        return {reply.errorMessage()};
    const QDBusArgument tip =
        reply.arguments().value(0).value<QDBusVariant>().variant().value<QDBusArgument>();
    QString icon, title, description;
    tip.beginStructure();
    tip >> icon;
    tip.beginArray();
    while (!tip.atEnd()) {
        int width = 0, height = 0;
        QByteArray pixels;
        tip.beginStructure();
        tip >> width >> height >> pixels;
        tip.endStructure();
    }
    tip.endArray();
    tip >> title >> description;
    tip.endStructure();
    return {title, description};
}

} // namespace

// xfce4-panel's tray (libdbusmenu's client) asks with the batched calls only: AboutToShowGroup
// as the menu opens, then each "opened", "clicked" and "closed" in an EventGroup. Each clicked
// item acts, as a single Event would have it act.
TEST(ShellX11, TheTrayMenuAsXfcePanelDrivesIt) {
    SKIP_WITHOUT_X();
    PrivateSessionBus bus;
    ASSERT_EQ(bus.error(), QString());
    FakeStatusNotifierWatcher watcher(bus.connect("watcher"));
    QDBusConnection panel = bus.connect("xfce4-panel");
    TempHome home;
    Program quillet(home, bus.address());
    quillet.start();
    ASSERT_EVENTUALLY_FOR(!watcher.items().isEmpty(), 20000);
    const QString item = watcher.items().first();
    QString error;
    const QMap<QString, MenuEntry> entries = visibleEntries(readMenu(panel, item, &error));
    ASSERT_EQ(error, QString());
    ASSERT_TRUE(entries.contains("Play Demo"));
    ASSERT_TRUE(entries.contains("Settings…"));

    const auto [updates, missing] = aboutToShowGroup(panel, item, {0}, &error);
    EXPECT_EQ(error, QString());
    EXPECT_EQ(updates, QList<int>());
    EXPECT_EQ(missing, QList<int>());
    EXPECT_EQ(aboutToShowGroup(panel, item, {0, 9999}, &error).second, QList<int>{9999});

    // The icon's tooltip says what Quillet is doing.
    EXPECT_EQ(toolTipOf(panel, item), (QStringList{"Quillet", "Idle"}));

    EXPECT_EQ(sendEventGroup(panel, item, {{0, "opened"}}, &error), QList<int>());
    EXPECT_EQ(error, QString());
    // The click and the menu closing, in one batch, as the panel queues them.
    EXPECT_EQ(sendEventGroup(panel, item,
                             {{entries.value("Play Demo").id, "clicked"}, {0, "closed"}}, &error),
              QList<int>());
    EXPECT_EQ(error, QString());
    ASSERT_EVENTUALLY_FOR(quillet.saw("[Nook] shows card: "), 20000);

    // An id the menu never had is named in the answer; the others in the batch still act.
    EXPECT_EQ(sendEventGroup(panel, item,
                             {{9999, "clicked"}, {entries.value("Settings…").id, "clicked"}},
                             &error),
              QList<int>{9999});
    ASSERT_EVENTUALLY_FOR(windowNamed("Quillet Settings"), 10000);
}

TEST(ShellX11, WithoutATrayHostOneLineSaysSoAndTheNookRuns) {
    SKIP_WITHOUT_X();
    PrivateSessionBus bus; // nothing hosts tray icons on it
    ASSERT_EQ(bus.error(), QString());
    TempHome home;
    Program quillet(home, bus.address());
    quillet.start({"--demo"});
    ASSERT_EVENTUALLY_FOR(quillet.saw("[Nook] shows card: "), 20000);
    EXPECT_EQ(quillet.out.count("[Tray] unavailable"), 1) << quillet.out.toStdString();
    EXPECT_TRUE(windowNamed("Quillet"));
}

TEST(ShellX11, ASecondLaunchHandsItsDemoToTheFirst) {
    SKIP_WITHOUT_X();
    TempHome home;
    Program first(home);
    first.start();
    const QString socket = shell::SingleInstance::socketPath(home.path());
    ASSERT_EVENTUALLY_FOR(QFileInfo::exists(socket), 20000);

    Program second(home);
    second.start({"--demo"});
    ASSERT_TRUE(second.process.waitForFinished(20000));
    EXPECT_EQ(second.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.process.exitCode(), 0);
    EXPECT_TRUE(second.saw("already running")) << second.out.toStdString();
    // The first instance plays the demo.
    ASSERT_EVENTUALLY_FOR(first.saw("[Nook] shows card: "), 20000);
    EXPECT_FALSE(second.saw("[Nook]"));
}

TEST(ShellX11, WithoutTheDockIconTheNookStaysOutOfTheTaskbar) {
    SKIP_WITHOUT_X();
    for (const bool dockIcon : {false, true}) {
        SCOPED_TRACE(dockIcon ? "showDockIcon on" : "showDockIcon off");
        TempHome home;
        writeFile(home.file("preferences.json"),
                  dockIcon ? R"({"showDockIcon":true})" : R"({"showDockIcon":false})");
        Program quillet(home);
        quillet.start();
        ASSERT_EVENTUALLY_FOR(windowNamed("Quillet"), 20000);
        // Every window of that name (Qt's own unmapped leader window among them).
        QProcess search;
        search.start("xdotool", {"search", "--name", "^Quillet$"});
        ASSERT_TRUE(search.waitForFinished(10000));
        QString states;
        for (const QByteArray& id : search.readAllStandardOutput().split('\n')) {
            if (id.trimmed().isEmpty())
                continue;
            QProcess xprop;
            xprop.start("xprop", {"-id", QString::fromLatin1(id.trimmed()), "_NET_WM_STATE"});
            ASSERT_TRUE(xprop.waitForFinished(10000));
            states += QString::fromUtf8(xprop.readAllStandardOutput());
        }
        ASSERT_TRUE(states.contains("_NET_WM_STATE_ABOVE")) << states.toStdString(); // the Nook's
        EXPECT_EQ(states.contains("_NET_WM_STATE_SKIP_TASKBAR"), !dockIcon) << states.toStdString();
        EXPECT_EQ(states.contains("_NET_WM_STATE_SKIP_PAGER"), !dockIcon) << states.toStdString();
    }
}

namespace {

// The number of descriptors `pid` has open now.
int openDescriptors(qint64 pid) {
    return int(QDir(QStringLiteral("/proc/%1/fd").arg(pid))
                   .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
                   .size());
}

void setDescriptorLimit(qint64 pid, const QString& soft) {
    QProcess prlimit;
    prlimit.start("prlimit", {"--pid", QString::number(pid), "--nofile=" + soft + ":"});
    ASSERT_TRUE(prlimit.waitForFinished(10000));
    ASSERT_EQ(prlimit.exitCode(), 0) << prlimit.readAllStandardError().toStdString();
}

// A later launch with `option`, which must end by handing it to `first`, which then shows
// `shown` ("card", "picker").
void handsOverTo(Program& first, const TempHome& home, const char* what,
                 const QString& option = "--pick", const QString& shown = "picker") {
    SCOPED_TRACE(what);
    Program later(home);
    later.start({option});
    ASSERT_TRUE(later.process.waitForFinished(30000));
    EXPECT_EQ(later.process.exitCode(), 0) << later.out.toStdString();
    EXPECT_TRUE(later.saw("already running")) << later.out.toStdString();
    EXPECT_FALSE(later.saw("[Nook]")) << "a second Nook opened";
    ASSERT_EVENTUALLY_FOR(first.saw("[Nook] shows " + shown), 20000);
    first.out.clear();
}

} // namespace

// A first instance that is slow to answer (stopped for 3 s) keeps its socket and its place:
// the second launch waits for it rather than opening a second Nook, and later launches still
// find it.
TEST(ShellX11, AStoppedFirstInstanceKeepsItsPlace) {
    SKIP_WITHOUT_X();
    TempHome home;
    Program first(home);
    first.start();
    const QString socket = shell::SingleInstance::socketPath(home.path());
    ASSERT_EVENTUALLY_FOR(QFileInfo::exists(socket), 20000);
    ASSERT_EVENTUALLY_FOR(windowNamed("Quillet"), 20000);

    ::kill(pid_t(first.process.processId()), SIGSTOP);
    Program second(home);
    second.start({"--demo"});
    QTest::qWait(3000);
    EXPECT_TRUE(QFileInfo::exists(socket)) << "the second launch removed the live socket";
    EXPECT_EQ(second.process.state(), QProcess::Running);
    ::kill(pid_t(first.process.processId()), SIGCONT);
    ASSERT_TRUE(second.process.waitForFinished(30000));
    EXPECT_EQ(second.process.exitCode(), 0) << second.out.toStdString();
    EXPECT_FALSE(second.saw("[Nook]")) << "a second Nook opened";
    EXPECT_TRUE(QTest::qWaitFor([&] { return first.saw("[Nook] shows card: "); }, 20000))
        << first.out.toStdString() << "\n---\n"
        << second.out.toStdString();
    first.out.clear();
    handsOverTo(first, home, "a third launch");
}

// A first instance with the usual limit of 1,024 descriptors and over a thousand idle
// connections on its socket: it holds only a few of them at a time and drops those that say
// nothing, so it never runs out of descriptors; its socket stays and a later launch gets
// through.
TEST(ShellX11, ManyIdleConnectionsCannotStarveTheFirstInstance) {
    SKIP_WITHOUT_X();
    TempHome home;
    Program first(home);
    first.start();
    const QString socket = shell::SingleInstance::socketPath(home.path());
    ASSERT_EVENTUALLY_FOR(QFileInfo::exists(socket), 20000);
    ASSERT_EVENTUALLY_FOR(windowNamed("Quillet"), 20000);
    const qint64 pid = first.process.processId();
    setDescriptorLimit(pid, "1024");

    std::vector<int> idle;
    for (int i = 0; i < 1100; ++i) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        ASSERT_GE(fd, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray native = QFile::encodeName(socket);
        std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        idle.push_back(fd);
        if (i % 50 == 0)
            QTest::qWait(20); // as a client would, a little at a time
    }
    QTest::qWait(1000);
    EXPECT_LT(openDescriptors(pid), 200) << "the idle connections are held";
    EXPECT_TRUE(QFileInfo::exists(socket)) << "the socket went with a failed accept";
    handsOverTo(first, home, "a launch among the idle connections");
    for (int fd : idle)
        ::close(fd);
}

// A directory where the socket belongs: the first instance says so and listens on a private
// path instead, where later launches find it.
TEST(ShellX11, ADirectoryAtTheSocketPathLeadsToAPrivatePath) {
    SKIP_WITHOUT_X();
    TempHome home;
    const QString socket = shell::SingleInstance::socketPath(home.path());
    ASSERT_TRUE(QDir().mkpath(socket));
    Program first(home);
    first.start();
    ASSERT_EVENTUALLY_FOR(windowNamed("Quillet"), 20000);
    ASSERT_EVENTUALLY_FOR(first.saw("is taken by a directory"), 20000);
    handsOverTo(first, home, "a second launch", "--demo", "card");
    EXPECT_TRUE(QFileInfo(socket).isDir()) << "the directory was touched";
    QDir(socket).removeRecursively();
}

namespace {

void callItem(QDBusConnection bus, const QString& service, const QString& method) {
    QDBusMessage call = QDBusMessage::createMethodCall(service, "/StatusNotifierItem",
                                                       "org.kde.StatusNotifierItem", method);
    call << 10 << 10;
    const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
}

// The window manager's stacking order, bottom to top, as xprop reads it.
QStringList stackingOrder() {
    QProcess xprop;
    xprop.start("xprop", {"-root", "_NET_CLIENT_LIST_STACKING"});
    xprop.waitForFinished(10000);
    const QString out = QString::fromUtf8(xprop.readAllStandardOutput());
    QStringList ids;
    for (const QString& id : out.section('#', 1).split(',', Qt::SkipEmptyParts))
        ids.append(QString::number(id.trimmed().toUInt(nullptr, 16)));
    return ids;
}

QString windowId(const QString& name) {
    QProcess search;
    search.start("xdotool", {"search", "--onlyvisible", "--name", "^" + name + "$"});
    search.waitForFinished(10000);
    return QString::fromUtf8(search.readAllStandardOutput()).split('\n').value(0).trimmed();
}

bool above(const QString& upper, const QString& lower) {
    const QStringList order = stackingOrder();
    return order.contains(upper) && order.contains(lower) &&
           order.indexOf(upper) > order.indexOf(lower);
}

} // namespace

// The desktop's tray host starts after Quillet (a panel that starts later, or restarts): the
// icon registers then, and again when the host comes back. A left click (Activate) brings the
// Nook up over the window that covered it, never a menu; a middle click (SecondaryActivate)
// starts or stops listening.
TEST(ShellX11, TheTrayHostThatComesLaterAndItsClicks) {
    SKIP_WITHOUT_X();
    PrivateSessionBus bus;
    ASSERT_EQ(bus.error(), QString());
    QProcess windowManager;
    windowManager.start("openbox", {"--sm-disable"});
    ASSERT_TRUE(windowManager.waitForStarted(5000));
    TempHome home;
    // Not always on top: an ordinary window can cover the Nook.
    writeFile(home.file("preferences.json"), R"({"alwaysOnTop":false})");
    Program quillet(home, bus.address());
    quillet.start();
    ASSERT_EVENTUALLY_FOR(quillet.saw("[Tray] unavailable"), 20000);
    ASSERT_EVENTUALLY_FOR(!windowId("Quillet").isEmpty(), 20000);

    QString item;
    {
        FakeStatusNotifierWatcher watcher(bus.connect("watcher-1"));
        ASSERT_EVENTUALLY_FOR(!watcher.items().isEmpty(), 20000);
        item = watcher.items().first();
    }
    FakeStatusNotifierWatcher again(bus.connect("watcher-2"));
    ASSERT_EVENTUALLY_FOR(again.items() == QStringList{item}, 20000);

    QProcess cover;
    cover.start("xterm", {"-geometry", "200x60+0+0", "-T", "Covering"});
    ASSERT_TRUE(cover.waitForStarted(5000));
    ASSERT_EVENTUALLY_FOR(!windowId("Covering").isEmpty(), 20000);
    const QString nook = windowId("Quillet");
    const QString covering = windowId("Covering");
    xdotool({"windowactivate", "--sync", covering});
    ASSERT_EVENTUALLY_FOR(above(covering, nook), 10000);

    QDBusConnection host = bus.connect("host");
    callItem(host, item, "Activate");
    ASSERT_EVENTUALLY_FOR(above(nook, covering), 10000);
    EXPECT_TRUE(windowId("Quillet Settings").isEmpty());
    QProcess menus;
    menus.start("xdotool", {"search", "--onlyvisible", "--class", "quillet"});
    menus.waitForFinished(10000);
    // Only the Nook is on screen: no menu popped up anywhere.
    EXPECT_EQ(QString::fromUtf8(menus.readAllStandardOutput()).trimmed(), nook);

    EXPECT_FALSE(quillet.saw("[Nook] hotkey: listening"));
    callItem(host, item, "SecondaryActivate");
    ASSERT_EVENTUALLY_FOR(quillet.saw("[Nook] hotkey: listening"), 10000);

    cover.terminate();
    cover.waitForFinished(5000);
    windowManager.terminate();
    windowManager.waitForFinished(5000);
}

// In a Wayland session (here one whose compositor is gone, with the X server still there, as
// XWayland is) Quillet runs through X11 unless the user chose a platform; its hotkeys then
// can't come from X11 grabs, and with no portal to bind them the Nook says so once.
TEST(ShellX11, AWaylandSessionRunsThroughXWayland) {
    SKIP_WITHOUT_X();
    PrivateSessionBus bus; // no portal on it
    ASSERT_EQ(bus.error(), QString());
    TempHome home;
    Program quillet(home, bus.address());
    quillet.env.remove("QT_QPA_PLATFORM");
    quillet.env.insert("WAYLAND_DISPLAY", "wayland-quillet-test-none");
    quillet.env.insert("XDG_SESSION_TYPE", "wayland");
    quillet.process.setProcessEnvironment(quillet.env);
    quillet.start();
    ASSERT_EVENTUALLY_FOR(quillet.saw("[Nook] platform: xcb"), 20000);
    ASSERT_EVENTUALLY_FOR(windowNamed("Quillet"), 20000);
    ASSERT_EVENTUALLY_FOR(quillet.saw("aren't bound on this desktop"), 20000);
    QTest::qWait(500);
    EXPECT_EQ(quillet.out.count("aren't bound on this desktop"), 1) << quillet.out.toStdString();

    // The hotkeys' commands reach it through the one-instance channel.
    Program command(home, bus.address());
    command.start({"--toggle-listening"});
    ASSERT_TRUE(command.process.waitForFinished(20000));
    EXPECT_EQ(command.process.exitCode(), 0) << command.out.toStdString();
    ASSERT_EVENTUALLY_FOR(quillet.saw("[Nook] hotkey: listening"), 10000);
    Program pick(home, bus.address());
    pick.start({"--pick"});
    ASSERT_TRUE(pick.process.waitForFinished(20000));
    ASSERT_EVENTUALLY_FOR(quillet.saw("[Nook] shows picker"), 10000);
}

TEST(ShellX11, APlatformTheUserChoseIsKept) {
    SKIP_WITHOUT_X();
    TempHome home;
    Program quillet(home);
    quillet.env.insert("QT_QPA_PLATFORM", "offscreen");
    quillet.env.insert("WAYLAND_DISPLAY", "wayland-quillet-test-none");
    quillet.process.setProcessEnvironment(quillet.env);
    quillet.start();
    ASSERT_EVENTUALLY_FOR(quillet.saw("[Nook] platform: offscreen"), 20000);
}

namespace {

QString activeWindowId() {
    QProcess active;
    active.start("xdotool", {"getactivewindow"});
    active.waitForFinished(10000);
    return QString::fromUtf8(active.readAllStandardOutput()).trimmed();
}

// The window's picture once it has stopped changing (its first frames drawn, the focus ring
// settled): the same three times in a row.
QImage stillPicture(WId window) {
    QImage last;
    int same = 0;
    for (int i = 0; i < 50 && same < 3; ++i) {
        QTest::qWait(100);
        QImage now = QGuiApplication::primaryScreen()->grabWindow(window).toImage();
        same = now == last ? same + 1 : 0;
        last = std::move(now);
    }
    return last;
}

} // namespace

// Every start of the program, the settings window hears the keyboard: Ctrl+Tab and Ctrl+PgDn
// switch its tabs and Tab moves the focus ring. Ten starts in a row under openbox, the window
// opened from the tray menu as a user opens it. (The Nook's own X11 code once replaced the
// focused window's event mask, its own windows' included, which left them deaf to keys while
// the mouse, on XInput 2, still worked.)
TEST(ShellX11, TheSettingsWindowTakesKeysInEveryStart) {
    SKIP_WITHOUT_X();
    PrivateSessionBus bus;
    ASSERT_EQ(bus.error(), QString());
    FakeStatusNotifierWatcher watcher(bus.connect("watcher"));
    QDBusConnection host = bus.connect("host");
    QProcess windowManager;
    windowManager.start("openbox", {"--sm-disable"});
    ASSERT_TRUE(windowManager.waitForStarted(5000));
    for (int start = 1; start <= 10; ++start) {
        SCOPED_TRACE(QString("start %1").arg(start).toStdString());
        TempHome home;
        Program quillet(home, bus.address());
        quillet.start();
        ASSERT_EVENTUALLY_FOR(watcher.items().size() == start, 20000);
        const QString item = watcher.items().last();
        QString error;
        const QMap<QString, MenuEntry> entries = visibleEntries(readMenu(host, item, &error));
        ASSERT_EQ(error, QString());
        clickMenuItem(host, item, entries.value("Settings…").id);
        ASSERT_EVENTUALLY_FOR(!windowId("Quillet Settings").isEmpty(), 10000);
        const QString settings = windowId("Quillet Settings");
        ASSERT_EVENTUALLY_FOR(activeWindowId() == settings, 10000);
        for (const char* key : {"ctrl+Tab", "ctrl+Next", "Tab"}) {
            SCOPED_TRACE(key);
            const QImage before = stillPicture(settings.toULongLong());
            xdotool({"key", key});
            ASSERT_EVENTUALLY_FOR(
                QGuiApplication::primaryScreen()->grabWindow(settings.toULongLong()).toImage() !=
                    before,
                5000);
        }
    }
    windowManager.terminate();
    windowManager.waitForFinished(5000);
}
