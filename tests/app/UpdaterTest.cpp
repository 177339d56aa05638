#include "app/update/UpdaterController.h"

#include "session/ControllerRig.h"
#include "speech/LoopbackHttpServer.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

using namespace quillet;
using namespace quillet::test;
using namespace quillet::update;
using Kind = CheckOutcome::Kind;

namespace {

// A controller on virtual time (it never listens here) with an updater reading `feed`.
struct Updater : ControllerRig {
    explicit Updater(const QUrl& feed, int timeoutMs = 3000)
        : vm(AnswerBank{{Answer{"a", "Q", {"cue"}, {{"Beat", {"key"}}}}}, std::nullopt}, &log,
             home.file("banks"), services())
        , updater(vm, scheduler, preferences, {feed, "1.2.0", timeoutMs}) {
        updater.start();
    }
    CheckOutcome check() {
        QSignalSpy spy(&updater, &UpdaterController::userCheckFinished);
        updater.checkForUpdates();
        if (spy.isEmpty() && !spy.wait(10000))
            return {Kind::failed, {}, "no outcome"};
        return spy.first().first().value<CheckOutcome>();
    }

    SessionViewModel vm;
    UpdaterController updater;
};

QByteArray feed(const char* version) {
    return QByteArray(R"({"version":")") + version +
           R"(","url":"https://example.org/quillet/releases","notes":"Faster start."})";
}

} // namespace

TEST(UpdateFeed, VersionsCompareNumericallyPerComponent) {
    struct Case {
        const char *a, *b;
        std::optional<int> expected;
    } cases[] = {{"1.10.0", "1.9.9", 1},
                 {"1.2", "1.2.0", 0},
                 {"0.9", "1.0", -1},
                 {"2", "10", -1},
                 {"1.2.x", "1.2", std::nullopt},
                 {"", "1", std::nullopt},
                 {"1..2", "1.2", std::nullopt},
                 {"-1", "1", std::nullopt},
                 {"1.2.3.4", "1.2.3", 1}};
    for (const Case& c : cases)
        EXPECT_EQ(compareVersions(c.a, c.b), c.expected) << c.a << " vs " << c.b;
}

struct FeedCase {
    const char* name;
    int status;
    QByteArray body;
    Kind kind;
    const char* message; // expected failure text, or empty
};

class UserCheck : public testing::TestWithParam<FeedCase> {};

TEST_P(UserCheck, AnswersWithTheOutcome) {
    const FeedCase& c = GetParam();
    LoopbackHttpServer server;
    server.serve("/feed.json", {c.status, c.body});
    Updater u(QUrl(server.baseUrl() + "/feed.json"));
    const CheckOutcome outcome = u.check();
    EXPECT_EQ(outcome.kind, c.kind) << outcome.message.toStdString();
    EXPECT_EQ(outcome.message, QString(c.message));
    if (c.kind == Kind::available) {
        EXPECT_EQ(outcome.info.version, "1.3.0");
        EXPECT_EQ(outcome.info.url, QUrl("https://example.org/quillet/releases"));
        EXPECT_EQ(outcome.info.notes, "Faster start.");
    }
    EXPECT_EQ(u.updater.pendingVersion(), QString()); // the user's check announces in its dialog
    EXPECT_TRUE(u.updater.canCheckForUpdates());
}

INSTANTIATE_TEST_SUITE_P(
    Updates, UserCheck,
    testing::Values(FeedCase{"newer", 200, feed("1.3.0"), Kind::available, ""},
                    FeedCase{"same", 200, feed("1.2.0"), Kind::upToDate, ""},
                    FeedCase{"older", 200, feed("1.1.9"), Kind::upToDate, ""},
                    FeedCase{"notJson", 200, "<html>maintenance</html>", Kind::failed,
                             "Couldn't check for updates: the update feed is not a JSON object."},
                    FeedCase{"noVersion", 200, R"({"url":"https://example.org"})", Kind::failed,
                             "Couldn't check for updates: the update feed names no valid version."},
                    FeedCase{"badUrl", 200, R"({"version":"9.0","url":"file:///etc/passwd"})",
                             Kind::failed,
                             "Couldn't check for updates: the update feed names no web address."},
                    FeedCase{"notFound", 404, "", Kind::failed,
                             "Couldn't check for updates: the update server answered 404."}),
    [](const testing::TestParamInfo<FeedCase>& p) { return std::string(p.param.name); });

TEST(UserCheckTimeBox, AServerThatNeverAnswersEndsInAMessage) {
    QTcpServer silent; // accepts the connection, reads the request, says nothing
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    QList<QTcpSocket*> held;
    QObject::connect(&silent, &QTcpServer::newConnection,
                     [&] { held.append(silent.nextPendingConnection()); });
    Updater u(QUrl(QString("http://127.0.0.1:%1/feed.json").arg(silent.serverPort())), 500);
    QElapsedTimer clock;
    clock.start();
    const CheckOutcome outcome = u.check();
    EXPECT_EQ(outcome.kind, Kind::failed);
    EXPECT_EQ(outcome.message,
              "Couldn't check for updates: the update server didn't answer in time.");
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_TRUE(u.updater.canCheckForUpdates());
}

TEST(UserCheckRefusal, WhileRehearsingNothingIsFetched) {
    LoopbackHttpServer server;
    server.serve("/feed.json", {200, feed("1.3.0")});
    Updater u(QUrl(server.baseUrl() + "/feed.json"));
    u.vm.startRehearsal(std::nullopt, false);
    ASSERT_TRUE(u.vm.rehearsing());
    const CheckOutcome outcome = u.check();
    EXPECT_EQ(outcome.kind, Kind::refused);
    EXPECT_EQ(outcome.message, "Quillet doesn't check for updates while a session is live. Stop "
                               "listening, then check again.");
    EXPECT_EQ(server.requests("/feed.json"), 0);
}

TEST(ScheduledCheck, AnnouncesNewerSilentlyAndWaitsADay) {
    LoopbackHttpServer server;
    server.serve("/feed.json", {200, feed("1.3.0")});
    Updater u(QUrl(server.baseUrl() + "/feed.json"));
    QSignalSpy outcomes(&u.updater, &UpdaterController::userCheckFinished);
    u.scheduler.advance(UpdaterController::kFirstCheckDelay);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !u.updater.pendingVersion().isEmpty(); }, 10000));
    EXPECT_EQ(u.updater.pendingVersion(), "1.3.0");
    EXPECT_TRUE(outcomes.isEmpty());
    u.updater.clearPendingVersion();

    // Within the day nothing more is fetched, also by a new run that remembers the check;
    // a day after it, the next check runs.
    UpdaterController again(u.vm, u.scheduler, u.preferences,
                            {QUrl(server.baseUrl() + "/feed.json"), "1.2.0"});
    again.start();
    u.scheduler.advance(UpdaterController::kCheckInterval - 120);
    QTest::qWait(100);
    EXPECT_EQ(server.requests("/feed.json"), 1);
    u.scheduler.advance(120);
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.requests("/feed.json") >= 2; }, 10000));
}

TEST(ScheduledCheck, FailuresAreSilentAndLiveSessionsPostponeIt) {
    LoopbackHttpServer server;
    server.serve("/feed.json", {500, "oops"});
    Updater u(QUrl(server.baseUrl() + "/feed.json"));
    QSignalSpy outcomes(&u.updater, &UpdaterController::userCheckFinished);
    u.vm.startRehearsal(std::nullopt, false);
    u.scheduler.advance(UpdaterController::kFirstCheckDelay);
    QTest::qWait(100);
    EXPECT_EQ(server.requests("/feed.json"), 0); // live: put off
    u.vm.endRehearsal();
    u.scheduler.advance(UpdaterController::kLiveRetryDelay);
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests("/feed.json") == 1; }, 10000));
    QTest::qWait(200);
    EXPECT_TRUE(outcomes.isEmpty());
    EXPECT_EQ(u.updater.pendingVersion(), QString());
}
