/*
 * Tests the portal layer against fakes on a private session bus: the global hotkeys, the
 * application naming itself to the portal, the following of the desktop's contrast setting, and
 * the desktop entry the portal knows the application by. Each bus test builds a `Desktop`, which
 * gives `FakePortal` one connection and the code under test another. `FakeServiceManager` stands
 * in for systemd's manager object and can hold back `JobRemoved`, so a test can check that no
 * portal call goes out while a scope's job is still running. Bus traffic is asynchronous, so tests
 * wait with `ASSERT_EVENTUALLY` and then keep the loop running for 100 ms to show that nothing
 * more arrives. The desktop-entry tests point the XDG data variables into a `TempHome` through
 * `ScopedEnv`.
 */
#include "ui/nook/portal/Portal.h"
#include "core/VirtualScheduler.h"
#include "session/FakePreferences.h"
#include "support/Eventually.h"
#include "support/TempHome.h"
#include "ui/FakePortal.h"
#include "ui/PrivateSessionBus.h"
#include "ui/QuickProbe.h"
#include "ui/nook/AppNotifier.h"
#include "ui/nook/NookModel.h"
#include "ui/nook/NookPanelController.h"
#include "ui/nook/portal/AppScope.h"
#include "ui/nook/portal/DesktopEntry.h"

#include <QColor>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QQuickView>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QMutex>

#include <atomic>
#include <optional>
#include <utility>

using namespace quillet;
using namespace quillet::test;
using nook::AccessibilityDisplay;
using nook::AppNotifier;

namespace {

// A private session bus with a connection for the fake portal and one for the code under test.
struct Desktop {
    Desktop() {
        // The counter gives each `Desktop` its own connection names.
        // `QDBusConnection::connectToBus` returns an existing connection when the name is already
        // taken, which could be one left open to an earlier test's bus.
        static int generation = 0;
        ++generation;
        // An empty error means `dbus-daemon` started and printed its address. If it did not, the
        // connections below are not connected and both checks after them fail.
        EXPECT_EQ(bus.error(), QString());
        portalSide = bus.connect(QStringLiteral("portal-%1").arg(generation));
        appSide = bus.connect(QStringLiteral("app-%1").arg(generation));
        EXPECT_TRUE(portalSide.isConnected());
        EXPECT_TRUE(appSide.isConnected());
    }
    // The application's side of the portal, named `appId` (or unnamed).
    std::shared_ptr<nook::portal::PortalClient> client(const QString& appId = {}) {
        // Each call makes a fresh client on the same application connection, so several clients in
        // one test share that connection.
        return std::make_shared<nook::portal::PortalClient>(appSide, appId);
    }
    // The first answer of the desktop.
    std::optional<AccessibilityDisplay> readAccessibility() {
        QObject context;
        std::optional<AccessibilityDisplay> answer;
        const auto appearance = nook::portal::createDesktopAppearance(client());
        appearance->followAccessibility(&context,
                                        [&](AccessibilityDisplay display) { answer = display; });
        // `qWaitFor` runs the event loop so the portal's replies are delivered. It gives up after
        // 5 seconds and then yields nullopt instead of a stale value.
        return QTest::qWaitFor([&] { return answer.has_value(); }, 5000) ? answer : std::nullopt;
    }

    // Declared before the two connections, so the bus is built first and destroyed last. Its
    // destructor then disconnects both named connections.
    PrivateSessionBus bus;
    // `QDBusConnection` has no default constructor, so each member starts as an unconnected,
    // unnamed connection and is replaced in the constructor.
    QDBusConnection portalSide{QString()};
    QDBusConnection appSide{QString()};
};

// The user's service manager (systemd --user) as far as launchers use it: StartTransientUnit
// answers with a job, whose JobRemoved follows (at once, or when released).
class FakeServiceManager : public QDBusVirtualObject {
public:
    explicit FakeServiceManager(QDBusConnection bus)
        : m_bus(std::move(bus)) {
        // Serves the manager object on the given connection and claims systemd's well-known name
        // there, so clients on the same bus reach this object.
        m_bus.registerVirtualObject(QStringLiteral("/org/freedesktop/systemd1"), this);
        m_bus.registerService(QStringLiteral("org.freedesktop.systemd1"));
    }
    ~FakeServiceManager() override {
        m_bus.unregisterService(QStringLiteral("org.freedesktop.systemd1"));
        m_bus.unregisterObject(QStringLiteral("/org/freedesktop/systemd1"));
    }
    void holdJobs() { m_hold = true; }
    // `std::exchange` empties the queue while the lock is held. Each held `JobRemoved` is then
    // sent in the order its unit was started.
    void releaseJobs() {
        QMutexLocker lock(&m_mutex);
        for (const QDBusMessage& signal : std::exchange(m_held, {}))
            m_bus.send(signal);
    }
    // Each unit started, as "name mode PIDs".
    QStringList started() const {
        QMutexLocker lock(&m_mutex);
        return m_started;
    }

    QString introspect(const QString&) const override { return {}; }
    // Returning false leaves a message unanswered by this object. Only Subscribe, Unsubscribe and
    // a four-argument StartTransientUnit are handled.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        const QVariantList args = message.arguments();
        if (message.member() == QLatin1String("Subscribe") ||
            message.member() == QLatin1String("Unsubscribe")) {
            connection.send(message.createReply());
            return true;
        }
        if (message.member() != QLatin1String("StartTransientUnit") || args.size() != 4)
            return false;
        QStringList pids;
        // The third argument is an array of (name, variant) structures. Each entry is read in turn
        // so the array stays in step, but only `PIDs` is kept.
        const QDBusArgument properties = args[2].value<QDBusArgument>();
        properties.beginArray();
        while (!properties.atEnd()) {
            QString name;
            QDBusVariant value;
            properties.beginStructure();
            properties >> name >> value;
            properties.endStructure();
            if (name == QLatin1String("PIDs"))
                for (uint pid : qdbus_cast<QList<uint>>(value.variant()))
                    pids.append(QString::number(pid));
        }
        properties.endArray();
        QMutexLocker lock(&m_mutex);
        // The record has the form "name mode PIDs". For example, the scope test expects
        // "app-app.quillet-4242.scope fail 4242" for a process with id 4242.
        m_started.append(args[0].toString() + ' ' + args[1].toString() + ' ' + pids.join(','));
        // The job number is the count of units started so far, so the first unit gets `.../job/1`
        // and JobRemoved id 1.
        const QDBusObjectPath job(
            QStringLiteral("/org/freedesktop/systemd1/job/%1").arg(m_started.size()));
        connection.send(message.createReply(QVariant::fromValue(job)));
        QDBusMessage removed = QDBusMessage::createSignal(
            QStringLiteral("/org/freedesktop/systemd1"),
            QStringLiteral("org.freedesktop.systemd1.Manager"), QStringLiteral("JobRemoved"));
        removed << uint(m_started.size()) << QVariant::fromValue(job) << args[0].toString()
                << QStringLiteral("done");
        // While held, the JobRemoved signal waits in `m_held` until `releaseJobs`. A client
        // waiting for its job cannot go on before then.
        if (m_hold)
            m_held.append(removed);
        else
            connection.send(removed);
        return true;
    }

private:
    QDBusConnection m_bus;
    // Guards `m_started` and `m_held`, which both `handleMessage` and the test's calls use.
    mutable QMutex m_mutex;
    QStringList m_started;
    QList<QDBusMessage> m_held;
    std::atomic<bool> m_hold = false;
};

} // namespace

TEST(PortalShortcuts, BindsTheThreeHotkeysAndPostsEachActivationOnce) {
    Desktop desktop;
    FakePortal portal(desktop.portalSide);
    AppNotifier& notifier = AppNotifier::instance();
    QSignalSpy picker(&notifier, &AppNotifier::surfacePicker);
    QSignalSpy listen(&notifier, &AppNotifier::toggleListen);
    QSignalSpy capture(&notifier, &AppNotifier::captureQuestion);

    bool unavailable = false;
    // The third argument is called when no portal serves global shortcuts. Here it must never run.
    auto keys = nook::portal::createGlobalHotKey(desktop.client(), &nook::postHotKey,
                                                 [&] { unavailable = true; });
    keys->registerHotKeys();
    keys->registerHotKeys(); // a second registration binds nothing more
    // Each entry has the form "id=trigger", in the order surfacePicker, toggleListen,
    // captureQuestion. The check also shows that the repeated registration added no second set.
    ASSERT_EVENTUALLY_EQ(portal.bound(),
                         QStringList({"surfacePicker=CTRL+SHIFT+space", "toggleListen=CTRL+SHIFT+l",
                                      "captureQuestion=CTRL+SHIFT+q"}));

    portal.activate("toggleListen");
    ASSERT_EVENTUALLY_EQ(listen.count(), 1);
    portal.activate("surfacePicker");
    ASSERT_EVENTUALLY_EQ(picker.count(), 1);
    // Another application's session, and ids that aren't ours, post nothing.
    portal.activate("captureQuestion", "/org/freedesktop/portal/desktop/session/1_99/other");
    // An id the portal was never given posts nothing.
    portal.activate("openSettings");
    portal.activate("captureQuestion");
    // A count of exactly 1 shows that only the activation in our own session, with a known id,
    // reached the notifier.
    ASSERT_EVENTUALLY_EQ(capture.count(), 1);
    EXPECT_EQ(picker.count(), 1);
    EXPECT_EQ(listen.count(), 1);
    EXPECT_FALSE(unavailable);

    // The session path is saved before the object goes, because destroying `keys` must close that
    // same session.
    const QString session = portal.session();
    keys.reset();
    ASSERT_EVENTUALLY_EQ(portal.closedSessions(), QStringList{session});
}

TEST(PortalShortcuts, WithoutAPortalNothingFiresAndOnlyTheStandInHears) {
    Desktop desktop; // a bus on which nobody serves the portal
    int presses = 0;
    int unavailable = 0;
    auto keys = nook::portal::createGlobalHotKey(
        desktop.client(), [&](int) { ++presses; }, [&] { ++unavailable; });
    keys->registerHotKeys();
    // A connection looked up by a name that was never opened is not connected. The second object
    // must report unavailable too, so the count reaches 2.
    auto offline = nook::portal::createGlobalHotKey(
        std::make_shared<nook::portal::PortalClient>(QDBusConnection(QStringLiteral("no bus")),
                                                     QStringLiteral("app.quillet")),
        [&](int) { ++presses; }, [&] { ++unavailable; });
    offline->registerHotKeys();
    ASSERT_EVENTUALLY_EQ(unavailable, 2);
    // Runs the loop a while longer, so any late press or second report would show in the counts.
    QTest::qWait(100);
    EXPECT_EQ(presses, 0);
    EXPECT_EQ(unavailable, 2);
}

// The bindings say who binds each hotkey: the desktop for those its portal bound, nobody for
// those it left out or the user refused; a desktop whose portal has no global shortcuts is
// told to the stand-in instead. A later change in the desktop's settings is followed.
TEST(PortalShortcuts, TheBindingsSayWhoBindsEachHotkey) {
    using nook::HotKeyBinding;
    const HotKeyBinding bound = HotKeyBinding::byDesktop, none = HotKeyBinding::unbound,
                        pending = HotKeyBinding::pending;
    const struct {
        const char* name;
        bool offered;
        uint response;
        std::optional<QStringList> boundIds;
        nook::HotKeyBindings expected;
        bool standIn;
    } cases[] = {
        {"bound", true, 0, std::nullopt, {bound, bound, bound}, false},
        {"two of three bound",
         true,
         0,
         QStringList{"surfacePicker", "captureQuestion"},
         {bound, none, bound},
         false},
        {"refused by the user", true, 1, std::nullopt, {none, none, none}, false},
        {"no global shortcuts in the portal",
         false,
         0,
         std::nullopt,
         {pending, pending, pending},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Desktop desktop;
        FakePortal portal(desktop.portalSide);
        portal.setOffersGlobalShortcuts(c.offered);
        // Response 0 accepts and 1 refuses. With no id list given, the portal binds every
        // requested id.
        portal.answerBindWith(c.response, c.boundIds);
        bool standIn = false;
        int changes = 0;
        auto keys = nook::portal::createGlobalHotKey(
            desktop.client(), [](int) {}, [&] { standIn = true; });
        keys->onBindingsChanged([&] { ++changes; });
        keys->registerHotKeys();
        if (c.standIn) {
            ASSERT_EVENTUALLY(standIn);
        } else {
            ASSERT_EVENTUALLY(changes == 1);
        }
        QTest::qWait(100);
        EXPECT_EQ(keys->bindings(), c.expected);
        EXPECT_EQ(standIn, c.standIn);
        // Only where the portal accepted does a later desktop change matter. Binding just
        // toggleListen flips the result to {none, bound, none}.
        if (c.response == 0 && c.offered) {
            portal.changeShortcuts({"toggleListen"});
            ASSERT_EVENTUALLY(keys->bindings() == (nook::HotKeyBindings{none, bound, none}));
        }
    }
}

// Where nothing binds the hotkeys the Nook says so once, however often the bindings change.
TEST(PortalShortcuts, TheNookSaysOnceWhatIsNotBound) {
    Desktop desktop;
    FakePortal portal(desktop.portalSide);
    // Only surfacePicker is bound, so the notice below names Ctrl+Shift+L and Ctrl+Shift+Q.
    portal.answerBindWith(0, QStringList{"surfacePicker"});
    TempHome home;
    VirtualScheduler scheduler;
    FakePreferences preferences;
    nook::NookPanelController controller(
        {&scheduler, &preferences, home.file("logs"), home.file("banks"),
         BankSources{home.file("bank.json"), home.file("shipped.json")},
         home.file("unprepped.jsonl"), nook::createWindowSystem(),
         nook::portal::createGlobalHotKey(desktop.client(), [](int) {})});
    QSignalSpy changed(&controller, &nook::NookPanelController::hotKeyBindingsChanged);
    controller.bootstrap({});
    scheduler.advance(0);
    ASSERT_EVENTUALLY(changed.count() == 1);
    EXPECT_EQ(controller.model().hotkeyNotice(),
              "Ctrl+Shift+L and Ctrl+Shift+Q aren't bound on this desktop. Add a custom shortcut "
              "in your desktop's keyboard settings: Settings › General › Hotkeys has the "
              "commands.");
    QQuickItem* banner = shownItem(*controller.panel(), "hotkeyBanner");
    ASSERT_NE(banner, nullptr);
    // After dismissal, a later change that still leaves captureQuestion unbound brings back no
    // notice.
    controller.model().dismissHotkeyNotice();
    portal.changeShortcuts({"surfacePicker", "toggleListen"});
    ASSERT_EVENTUALLY(changed.count() == 2);
    EXPECT_EQ(controller.model().hotkeyNotice(), QString());
}

// Outside a sandbox the portal knows the application only by the name it registers before its
// first call. An older portal, without the registry, knows it by the unit it runs in: the
// application first moves into a scope named for it, and only then calls the portal.
TEST(PortalClient, TheApplicationNamesItselfBeforeItsFirstPortalCall) {
    // The expected scope record uses this process's id, in the "name mode PIDs" form of
    // `FakeServiceManager::started`.
    const QString scope =
        QStringLiteral("app-app.quillet-%1.scope fail %1").arg(QCoreApplication::applicationPid());
    const struct {
        const char* name;
        bool registry;
        bool serviceManager;
        QString registered;
        QStringList started;
    } cases[] = {
        {"registry offered", true, true, "app.quillet", {}},
        {"no registry: a scope", false, true, "", {scope}},
        {"no registry, no service manager", false, false, "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Desktop desktop;
        FakePortal portal(desktop.portalSide);
        std::unique_ptr<FakeServiceManager> manager;
        if (c.serviceManager) {
            manager = std::make_unique<FakeServiceManager>(desktop.bus.connect("systemd"));
            // JobRemoved is held back, so the client stays waiting for its scope until the test
            // releases it.
            manager->holdJobs();
        }
        portal.setOffersRegistry(c.registry);
        // Register stays unanswered, so the test can see that neither the hotkeys nor the
        // appearance call goes out in the meantime.
        portal.holdRegistration();
        // A contrast of 1 makes `increaseContrast` true once the appearance answer arrives.
        portal.setSetting("org.freedesktop.appearance", "contrast", uint(1));
        const auto client = desktop.client("app.quillet");
        auto keys = nook::portal::createGlobalHotKey(client, [](int) {});
        auto appearance = nook::portal::createDesktopAppearance(client);
        QObject context;
        std::optional<AccessibilityDisplay> display;
        keys->registerHotKeys();
        appearance->followAccessibility(&context, [&](AccessibilityDisplay d) { display = d; });

        // Nothing else goes out while the registration is unanswered.
        ASSERT_EVENTUALLY(portal.calls().contains("Register"));
        QTest::qWait(100);
        EXPECT_EQ(portal.calls(), QStringList{"Register"});
        portal.releaseRegistration();
        if (!c.started.isEmpty()) {
            // Nor while the scope's job is under way.
            ASSERT_EVENTUALLY_EQ(manager->started(), c.started);
            QTest::qWait(100);
            EXPECT_EQ(portal.calls(), QStringList{"Register"});
            manager->releaseJobs();
        }
        // All three bindings and an appearance answer show that both users of the client went on
        // after the naming.
        ASSERT_EVENTUALLY(portal.bound().size() == 3 && display.has_value());
        EXPECT_TRUE(display->increaseContrast);
        const QStringList calls = portal.calls();
        // Two users share one client, yet Register goes out once and before any other call.
        EXPECT_EQ(calls.count("Register"), 1);
        EXPECT_EQ(calls.first(), "Register");
        EXPECT_EQ(portal.registeredAppId(), c.registered);
        if (manager) {
            EXPECT_EQ(manager->started(), c.started);
        }
    }
}

// The unit a launcher made from the entry already names the application: no scope is made.
TEST(PortalClient, AUnitNamedForTheApplicationIsKnownByItsName) {
    const struct {
        const char* cgroup;
        bool named;
    } cases[] = {
        {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/"
         "app-app.quillet-4242.scope\n",
         true},
        {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/"
         "app-gnome-app.quillet-4242.scope\n",
         true},
        {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-app.quillet@ab.service\n",
         true},
        {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/"
         "app-org.kde.konsole-4242.scope\n",
         false},
        {"0::/user.slice/user-1000.slice/session-2.scope\n", false},
        {"0::/\n", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(nook::portal::inAppScope(c.cgroup, "app.quillet"), c.named) << c.cgroup;
    // Worked example: id "app.quillet" with process 4242 gives "app-app.quillet-4242.scope", the
    // form the scope test expects.
    EXPECT_EQ(nook::portal::appScopeName("app.quillet", 4242), "app-app.quillet-4242.scope");
}

TEST(PortalAppearance, FollowsTheDesktopsContrastPreference) {
    struct Case {
        const char* name;
        QString space;
        QString key;
        QVariant value; // invalid: the portal lacks the setting
        bool high;
    };
    const QString appearance = QStringLiteral("org.freedesktop.appearance");
    const QString gnome = QStringLiteral("org.gnome.desktop.a11y.interface");
    const Case cases[] = {
        {"more contrast", appearance, "contrast", QVariant(uint(1)), true},
        {"no preference", appearance, "contrast", QVariant(uint(0)), false},
        {"a number as text", appearance, "contrast", QVariant(QStringLiteral("1")), false},
        {"GNOME's high contrast", gnome, "high-contrast", QVariant(true), true},
        {"GNOME's high contrast off", gnome, "high-contrast", QVariant(false), false},
        {"a truth as text", gnome, "high-contrast", QVariant(QStringLiteral("true")), false},
        {"neither setting", appearance, "color-scheme", QVariant(uint(1)), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Desktop desktop;
        FakePortal portal(desktop.portalSide);
        portal.setSetting(c.space, c.key, c.value);
        const std::optional<AccessibilityDisplay> display = desktop.readAccessibility();
        ASSERT_TRUE(display.has_value());
        EXPECT_EQ(display->increaseContrast, c.high);
        // Reduced transparency follows the contrast preference in every case.
        EXPECT_EQ(display->reduceTransparency, c.high);
    }

    SCOPED_TRACE("no portal at all");
    Desktop desktop;
    // With nobody serving the portal, an answer still comes, with contrast off.
    const std::optional<AccessibilityDisplay> display = desktop.readAccessibility();
    ASSERT_TRUE(display.has_value());
    EXPECT_FALSE(display->increaseContrast);
}

TEST(PortalAppearance, TheNookFollowsTheDesktopAskingForContrastAndNoLonger) {
    Desktop desktop;
    FakePortal portal(desktop.portalSide);
    portal.setSetting("org.freedesktop.appearance", "contrast", uint(0));
    const auto client = desktop.client();
    TempHome home;
    VirtualScheduler scheduler;
    FakePreferences preferences;
    nook::NookPanelServices services{&scheduler,
                                     &preferences,
                                     home.file("logs"),
                                     home.file("banks"),
                                     BankSources{home.file("bank.json"), home.file("shipped.json")},
                                     home.file("unprepped.jsonl"),
                                     nook::createWindowSystem(),
                                     nook::portal::createGlobalHotKey(client, [](int) {})};
    // Set after the aggregate initialisation, so this controller also follows the desktop's
    // appearance.
    services.appearance = nook::portal::createDesktopAppearance(client);
    nook::NookPanelController controller(std::move(services));
    controller.bootstrap({});
    scheduler.advance(0);
    ASSERT_NE(controller.panel(), nullptr);
    QQuickItem* background = shownItem(*controller.panel(), "background");
    ASSERT_NE(background, nullptr);
    QSignalSpy answers(&controller.model(), &nook::NookModel::accessibilityChanged);
    ASSERT_EVENTUALLY(answers.count() == 1);
    EXPECT_FALSE(controller.model().increaseContrast());
    // Without contrast, the panel's fill is about 96% opaque. With contrast it becomes fully
    // opaque, with a 0.35-alpha outline 1.5 wide, and the outline width goes back to 1.0 once
    // contrast is off.
    EXPECT_NEAR(background->property("fill").value<QColor>().alphaF(), 0.96, 0.005);

    // Other settings changing ask nothing; the contrast changing is read again: one Read,
    // since a high contrast needs no second look at GNOME's key.
    const qsizetype readsBefore = portal.calls().count("Read");
    portal.changeSetting("org.freedesktop.appearance", "color-scheme", uint(1));
    portal.changeSetting("org.freedesktop.appearance", "contrast", uint(1));
    ASSERT_EVENTUALLY(controller.model().increaseContrast());
    // The color-scheme change caused no Read. The contrast change caused exactly one.
    EXPECT_EQ(portal.calls().count("Read"), readsBefore + 1);
    EXPECT_EQ(answers.count(), 2);
    EXPECT_TRUE(controller.model().reduceTransparency());
    EXPECT_EQ(background->property("fill").value<QColor>().alphaF(), 1.0);
    EXPECT_NEAR(background->property("outline").value<QColor>().alphaF(), 0.35, 0.01);
    EXPECT_EQ(background->property("outlineWidth").toReal(), 1.5);

    portal.changeSetting("org.freedesktop.appearance", "contrast", uint(0));
    ASSERT_EVENTUALLY(!controller.model().increaseContrast());
    EXPECT_EQ(background->property("outlineWidth").toReal(), 1.0);
}

// Sets an environment variable for one test and puts the previous value back.
class ScopedEnv {
public:
    // Records whether the variable was set, and its old value, before overwriting it. That lets
    // the destructor tell unset from set-to-empty.
    ScopedEnv(const char* name, const QString& value)
        : m_name(name)
        , m_had(qEnvironmentVariableIsSet(name))
        , m_previous(qgetenv(name)) {
        qputenv(name, value.toUtf8());
    }
    ~ScopedEnv() {
        // The name pointer is kept, not copied, so it must outlive the object. The string literals
        // passed here do.
        if (m_had)
            qputenv(m_name, m_previous);
        else
            qunsetenv(m_name);
    }
    // A copy would restore the variable a second time, possibly after a later `ScopedEnv` on the
    // same name had set it.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* m_name;
    bool m_had;
    QByteArray m_previous;
};

// The desktop entry the portal knows the application by, in the user's applications folder.
TEST(DesktopEntry, IsWrittenWhenMissingOrStaleAndNamesTheProgramSafely) {
    TempHome home;
    // No system data folder holds an installed entry, whatever this machine has installed.
    const ScopedEnv systemData("XDG_DATA_DIRS", home.file("system"));
    const ScopedEnv userData("XDG_DATA_HOME", home.file("data"));
    const QString entry = home.file("data/applications/app.quillet.desktop");

    // Quotes, dollar, backslash and percent in the path are escaped as desktop entries want.
    const QString program = QStringLiteral("/opt/My Apps/quillet$1 \"beta\"\\x%u");
    ASSERT_TRUE(nook::portal::ensureDesktopEntry("app.quillet", program));
    const QByteArray text = readFile(entry);
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\nType=Application\nName=Quillet\n"));
    EXPECT_TRUE(
        text.contains("\nExec=\"/opt/My Apps/quillet\\\\$1 \\\\\"beta\\\\\"\\\\\\\\x%%u\"\n"))
        << text.toStdString();

    // Up to date: left alone. Another program: rewritten.
    const QDateTime old = QDateTime::currentDateTimeUtc().addDays(-2);
    {
        QFile file(entry);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(old, QFileDevice::FileModificationTime));
    }
    ASSERT_TRUE(nook::portal::ensureDesktopEntry("app.quillet", program));
    EXPECT_EQ(QFileInfo(entry).lastModified().toUTC().toSecsSinceEpoch(), old.toSecsSinceEpoch());
    // A different program path rewrites the Exec line.
    ASSERT_TRUE(nook::portal::ensureDesktopEntry("app.quillet", "/usr/bin/quillet"));
    EXPECT_TRUE(readFile(entry).contains("\nExec=\"/usr/bin/quillet\"\n"));

    // A path that can't be written as one line, or a folder that can't exist: no entry.
    EXPECT_FALSE(nook::portal::ensureDesktopEntry("app.quillet", "/tmp/a\nExec=evil"));
    EXPECT_TRUE(readFile(entry).contains("\nExec=\"/usr/bin/quillet\"\n"));
    // A plain file where the applications folder would go makes creating the folder fail.
    writeFile(home.file("blocked/applications"), "a file where the folder should be");
    // Destroyed before `userData`, so the variable goes back to the home's data folder and then to
    // its original value.
    const ScopedEnv blocked("XDG_DATA_HOME", home.file("blocked"));
    EXPECT_FALSE(nook::portal::ensureDesktopEntry("app.quillet", "/usr/bin/quillet"));
}

// With the package's entry installed in a system data folder, that entry names the
// application: nothing is written, and an entry written earlier from a build tree, which would
// hide the installed one, goes. An entry the user edited stays.
TEST(DesktopEntry, AnInstalledEntryIsUsedAndNothingIsWritten) {
    TempHome home;
    // The installed entry is only in the second folder, so the lookup must search every listed
    // folder, not just the first.
    const ScopedEnv systemData("XDG_DATA_DIRS", home.file("first") + ':' + home.file("second"));
    const ScopedEnv userData("XDG_DATA_HOME", home.file("data"));
    const QString user = home.file("data/applications/app.quillet.desktop");
    const QString installed = home.file("second/applications/app.quillet.desktop");
    writeFile(installed, "[Desktop Entry]\nType=Application\nName=Quillet\nExec=quillet\n");
    EXPECT_EQ(nook::portal::installedDesktopEntry("app.quillet"), installed);
    EXPECT_EQ(nook::portal::installedDesktopEntry("app.other"), QString());

    // Not even the user's applications folder is made.
    EXPECT_TRUE(nook::portal::ensureDesktopEntry("app.quillet", "/usr/bin/quillet"));
    EXPECT_FALSE(QFileInfo::exists(home.file("data/applications")));

    // Our own entry with one added line stands for an entry the user edited.
    const QByteArray edited = nook::portal::desktopEntry("/opt/quillet") + "NoDisplay=true\n";
    const struct {
        const char* what;
        std::optional<QByteArray> before; // the user's entry before the call
        std::optional<QByteArray> after;
    } cases[] = {
        {"ours, from a build tree", nook::portal::desktopEntry("/home/me/quillet/build/quillet"),
         std::nullopt},
        {"edited by the user", edited, edited},
        {"the user's own, unlike ours", QByteArray("[Desktop Entry]\nExec=x\n"),
         QByteArray("[Desktop Entry]\nExec=x\n")},
    };
    for (const auto& c : cases) {
        // Each case starts with no user entry and writes the given one, if any, before the call.
        QFile::remove(user);
        if (c.before)
            writeFile(user, *c.before);
        EXPECT_TRUE(nook::portal::ensureDesktopEntry("app.quillet", "/usr/bin/quillet")) << c.what;
        EXPECT_EQ(QFileInfo::exists(user), c.after.has_value()) << c.what;
        EXPECT_EQ(c.after ? readFile(user) : QByteArray(), c.after.value_or(QByteArray()))
            << c.what;
    }
}
