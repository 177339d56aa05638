#include "app/shell/MenuContent.h"
#include "app/shell/TrayIcon.h"
#include "app/update/UpdaterController.h"
#include "records/LastDebrief.h"
#include "session/ListeningRig.h"
#include "speech/LoopbackHttpServer.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace quillet;
using namespace quillet::test;

// The tray menu's contents in the process: states the real program cannot reach in a test
// (listening on a fake sound server, an announced update), and its picture for the README.
namespace {

struct MenuHarness : ListeningRig {
    explicit MenuHarness(const QUrl& feed = QUrl("http://127.0.0.1:9/feed.json"))
        : vm(AnswerBank{{Answer{"a", "Q", {"cue"}, {{"Beat", {"key"}}}}}, std::nullopt}, &log,
             home.file("banks"), services())
        , updater(vm, scheduler, preferences, {feed, "1.2.0", 3000})
        , menu(vm, updater,
               {[this] { ++raised; },
                [this] { ++settingsOpened; },
                [] {},
                [this] { updater.checkForUpdates(); },
                [] {},
                {}}) {
        updater.start();
    }
    QAction* item(const QString& prefix) {
        for (QAction* action : menu.menu().actions())
            if (action->text().startsWith(prefix))
                return action;
        return nullptr;
    }

    SessionViewModel vm;
    update::UpdaterController updater;
    shell::MenuContent menu;
    int raised = 0;
    int settingsOpened = 0;
};

} // namespace

TEST(MenuContent, ListeningItemFollowsTheStatusAndBringsTheNookForward) {
    MenuHarness h;
    QAction* listen = h.item("Start Listening");
    ASSERT_NE(listen, nullptr);
    listen->trigger();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return h.vm.status().kind == Status::Kind::listening; }, 10000));
    EXPECT_EQ(listen->text(), "Stop Listening");
    EXPECT_EQ(h.raised, 1);
    // While listening the user's update check is refused and nothing is fetched.
    QSignalSpy outcomes(&h.updater, &update::UpdaterController::userCheckFinished);
    h.item("Check for Updates…")->trigger();
    ASSERT_EQ(outcomes.size(), 1);
    EXPECT_EQ(outcomes.first().first().value<update::CheckOutcome>().message,
              update::UpdaterController::liveSessionRefusal());
    listen->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.vm.status().kind == Status::Kind::idle; }, 10000));
    EXPECT_EQ(listen->text(), "Start Listening");
}

TEST(MenuContent, AnAnnouncedUpdateShowsItsItemUntilChosen) {
    LoopbackHttpServer server;
    server.serve("/feed.json", {200, R"({"version":"1.3.0","url":"https://example.org/r"})"});
    MenuHarness h(QUrl(server.baseUrl() + "/feed.json"));
    QAction* pending = h.item("Update to ");
    ASSERT_NE(pending, nullptr);
    EXPECT_FALSE(pending->isVisible());
    h.scheduler.advance(update::UpdaterController::kFirstCheckDelay);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pending->isVisible(); }, 10000));
    EXPECT_EQ(pending->text(), "Update to 1.3.0 Available…");

    // Choosing it clears the announcement first, then checks (the check item waits meanwhile).
    QSignalSpy outcomes(&h.updater, &update::UpdaterController::userCheckFinished);
    pending->trigger();
    EXPECT_FALSE(pending->isVisible());
    EXPECT_FALSE(h.item("Check for Updates…")->isEnabled());
    ASSERT_TRUE(outcomes.wait(10000));
    EXPECT_EQ(outcomes.first().first().value<update::CheckOutcome>().kind,
              update::CheckOutcome::Kind::available);
    EXPECT_TRUE(h.item("Check for Updates…")->isEnabled());
}

// "Open Last Debrief" opens the newest session's report; before the first session it says
// why there is none, in the Nook, which comes forward to show it.
TEST(MenuContent, OpenLastDebriefSaysWhyNothingOpens) {
    const struct {
        const char* name;
        bool sessionBefore;
        QString notice;
        int raised;
    } cases[] = {
        {"no session yet", false, noSessionsYet(), 1},
        {"an earlier session", true, QString(), 0},
    };
    for (const auto& c : cases) {
        MenuHarness h;
        if (c.sessionBefore)
            writeFile(h.home.file("logs/session-20261211-090000.jsonl"),
                      R"({"kind":"card","answer":"a","via":"cue","ts":"2026-12-11T09:00:00Z"})"
                      "\n");
        QAction* open = h.item("Open Last Debrief");
        ASSERT_NE(open, nullptr) << c.name;
        open->trigger();
        EXPECT_EQ(h.vm.deviceNotice(), c.notice) << c.name;
        EXPECT_EQ(h.raised, c.raised) << c.name;
        EXPECT_EQ(QFileInfo::exists(h.home.file("debriefs/session-20261211-090000.html")),
                  c.sessionBefore)
            << c.name;
    }
}

// "Open Last Debrief" is offered only once a session was logged, as the menu opens.
TEST(MenuContent, OpenLastDebriefIsOfferedOnlyWithASession) {
    MenuHarness h;
    bool logged = false;
    shell::MenuContent menu(h.vm, h.updater,
                            {[] {}, [] {}, [] {}, [] {}, [] {}, [&logged] { return logged; }});
    QAction* open = nullptr;
    for (QAction* action : menu.menu().actions())
        if (action->text() == "Open Last Debrief")
            open = action;
    ASSERT_NE(open, nullptr);
    EXPECT_FALSE(open->isEnabled());
    logged = true;
    emit menu.menu().aboutToShow();
    EXPECT_TRUE(open->isEnabled());
}

// A picture of the menu for the README, drawn every run, saved when QUILLET_SCREENSHOT_DIR
// names a folder.
TEST(MenuContent, Picture) {
    MenuHarness h;
    QMenu& menu = h.menu.menu();
    menu.ensurePolished();
    menu.adjustSize();
    const QImage picture = menu.grab().toImage();
    ASSERT_GT(picture.height(), 200);
    const QString dir = qEnvironmentVariable("QUILLET_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        ASSERT_TRUE(picture.save(QDir(dir).filePath("tray-menu.png")));
        const QImage icon = shell::TrayIcon::icon().pixmap(64).toImage();
        ASSERT_TRUE(icon.save(QDir(dir).filePath("tray-icon.png")));
    }
}

// Qt's desktop integration keeps a D-Bus connection for the life of the process.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n";
}

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
