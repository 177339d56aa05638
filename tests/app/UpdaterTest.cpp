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
    explicit Updater(const QUrl& feed, int timeoutMs = 3000, int wholeCheckMs = 4000)
        : vm(AnswerBank{{Answer{"a", "Q", {"cue"}, {{"Beat", {"key"}}}}}, std::nullopt}, &log,
             home.file("banks"), services())
        , updater(vm, scheduler, preferences, {feed, "1.2.0", timeoutMs, wholeCheckMs}) {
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
                 {"1.2.3.4", "1.2.3", 1},
                 // SemVer 2.0: a pre-release orders before its release, and pre-releases by
                 // their identifiers, numbers numerically and before words.
                 {"1.2.3-beta", "1.2.3", -1},
                 {"1.2.3-beta", "1.2.2", 1},
                 {"1.0.0-alpha", "1.0.0-alpha.1", -1},
                 {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1},
                 {"1.0.0-alpha.beta", "1.0.0-beta", -1},
                 {"1.0.0-beta.2", "1.0.0-beta.11", -1},
                 {"1.0.0-beta.11", "1.0.0-rc.1", -1},
                 {"1.0.0-rc.1", "1.0.0", -1},
                 {"1.0.0+build.5", "1.0.0", 0},
                 {"1.0.0-rc.1+exp.sha.5114f85", "1.0.0-rc.1", 0},
                 // A leading "v", as tags are often written.
                 {"v2", "1.9.9", 1},
                 {"v1.2.0", "1.2.0", 0},
                 {"1.2.3-", "1.2.3", std::nullopt},
                 {"1.2.3-be..ta", "1.2.3", std::nullopt},
                 {"1.2.3-bêta", "1.2.3", std::nullopt},
                 {"vv1", "1", std::nullopt}};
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
        EXPECT_TRUE(outcome.info.version.contains("1.3.0"));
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
                             "Couldn't check for updates: the update server answered 404."},
                    FeedCase{"preReleaseOfNewer", 200, feed("1.3.0-beta"), Kind::available, ""},
                    FeedCase{"preReleaseOfThis", 200, feed("1.2.0-rc.1"), Kind::upToDate, ""},
                    FeedCase{"vPrefixed", 200, feed("v1.3.0"), Kind::available, ""}),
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

namespace {
const char* const kTooLarge =
    "Couldn't check for updates: the update feed is larger than 64 KB, so it can't be one.";
const char* const kTooSlow =
    "Couldn't check for updates: the update server is sending the feed too slowly.";
const char* const kNoAnswer =
    "Couldn't check for updates: the update server didn't answer in time.";
} // namespace

// Feeds that are not what a feed is: far too large, announced or not; sent a byte at a time;
// never sent; or redirected round and round. Each ends soon, with its own message, having read
// little of what was sent.
TEST(UserCheckLimits, EachFaultEndsSoonWithItsOwnMessage) {
    struct Case {
        const char* name;
        LoopbackHttpServer::Response response;
        const char* message;
    };
    const QByteArray huge(8 * 1024 * 1024, 'x');
    LoopbackHttpServer::Response byHeader{200, huge};
    byHeader.trickleBytes = 1024; // sent slowly: only the header can end it soon
    byHeader.trickleMs = 50;
    LoopbackHttpServer::Response byBody{200, huge};
    byBody.announcedLength = LoopbackHttpServer::kNoLength;
    LoopbackHttpServer::Response endless{200, huge};
    endless.announcedLength = LoopbackHttpServer::kNoLength;
    endless.trickleBytes = 16 * 1024;
    endless.trickleMs = 20;
    LoopbackHttpServer::Response trickle{200, feed("1.3.0")};
    trickle.trickleBytes = 1; // each byte well within the silence limit, the whole far beyond
    trickle.trickleMs = 100;
    const Case cases[] = {
        {"oversized by its header", byHeader, kTooLarge},
        {"oversized by its body", byBody, kTooLarge},
        {"an endless body", endless, kTooLarge},
        {"a trickle", trickle, kTooSlow},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackHttpServer server;
        server.serve("/feed.json", c.response);
        Updater u(QUrl(server.baseUrl() + "/feed.json"), 1000);
        QElapsedTimer clock;
        clock.start();
        QSignalSpy spy(&u.updater, &UpdaterController::userCheckFinished);
        u.updater.checkForUpdates();
        ASSERT_TRUE(spy.wait(20000));
        const CheckOutcome outcome = spy.first().first().value<CheckOutcome>();
        EXPECT_EQ(outcome.kind, Kind::failed);
        EXPECT_EQ(outcome.message, c.message);
        EXPECT_LT(clock.elapsed(), 8000);
        EXPECT_TRUE(u.updater.canCheckForUpdates());
    }
}

// A body small on the wire that grows past the limit as it is decoded is as large as it grows;
// a head that never ends is no answer.
TEST(UserCheckLimits, ADecodedBombIsTooLargeAndEndlessHeadersAreMalformed) {
    struct Case {
        const char* name;
        LoopbackHttpServer::Response response;
        const char* message;
    };
    LoopbackHttpServer::Response bomb{200, qCompress(QByteArray(32 * 1024 * 1024, '\0'), 9)};
    bomb.body.remove(0, 4); // qCompress's length prefix: what is left is a zlib stream
    bomb.headers = "Content-Encoding: deflate\r\n";
    QByteArray filler;
    for (int i = 0; filler.size() < 1024 * 1024; ++i)
        filler += "X-Filler-" + QByteArray::number(i) + ": " + QByteArray(1000, 'f') + "\r\n";
    LoopbackHttpServer::Response endlessHead{200, feed("1.3.0")};
    endlessHead.headers = filler;
    const Case cases[] = {
        {"a compression bomb", bomb, kTooLarge},
        {"a megabyte of headers", endlessHead,
         "Couldn't check for updates: the update server's answer is malformed (its headers are "
         "missing or run past 64 KB)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackHttpServer server;
        server.serve("/feed.json", c.response);
        // Time enough to read a long head on a busy machine: its size, not its pace, is the fault.
        Updater u(QUrl(server.baseUrl() + "/feed.json"), 20000, 30000);
        EXPECT_EQ(u.check().message.toStdString(), c.message);
    }
}

TEST(UserCheckLimits, ATrickleIsToldApartFromSilence) {
    QTcpServer silent; // accepts the connection, reads the request, says nothing
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    QList<QTcpSocket*> held;
    QObject::connect(&silent, &QTcpServer::newConnection,
                     [&] { held.append(silent.nextPendingConnection()); });
    Updater quiet(QUrl(QString("http://127.0.0.1:%1/feed.json").arg(silent.serverPort())), 500);
    EXPECT_EQ(quiet.check().message, kNoAnswer);

    LoopbackHttpServer server;
    LoopbackHttpServer::Response trickle{200, feed("1.3.0")};
    trickle.trickleBytes = 2;
    trickle.trickleMs = 100;
    server.serve("/feed.json", trickle);
    Updater slow(QUrl(server.baseUrl() + "/feed.json"), 500);
    EXPECT_EQ(slow.check().message, kTooSlow);
}

// Redirects are followed, up to five; a loop ends there with its own message.
TEST(UserCheckLimits, RedirectsAreFollowedAtMostFiveTimes) {
    LoopbackHttpServer server;
    for (int hop = 0; hop < 5; ++hop) {
        LoopbackHttpServer::Response moved{302, {}};
        moved.location = "/hop" + QByteArray::number(hop + 1);
        server.serve(hop == 0 ? QString("/feed.json") : QString("/hop%1").arg(hop), moved);
    }
    server.serve("/hop5", {200, feed("1.3.0")});
    Updater fiveHops(QUrl(server.baseUrl() + "/feed.json"));
    EXPECT_EQ(fiveHops.check().kind, Kind::available);

    LoopbackHttpServer loop;
    LoopbackHttpServer::Response toB{302, {}};
    toB.location = "/b";
    LoopbackHttpServer::Response toA{302, {}};
    toA.location = "/a";
    loop.serve("/a", toB);
    loop.serve("/b", toA);
    Updater looping(QUrl(loop.baseUrl() + "/a"));
    const CheckOutcome outcome = looping.check();
    EXPECT_EQ(outcome.kind, Kind::failed);
    EXPECT_EQ(outcome.message,
              "Couldn't check for updates: the update server redirected more than 5 times.");
    // Five hops after the first request (Qt may send a request again when the server closed
    // the connection it meant to reuse): far from the fifty Qt follows by default.
    EXPECT_LE(loop.requests("/a") + loop.requests("/b"), 12);
}

// With "checkForUpdates" off, no scheduled check goes out, day after day; the user's own check
// still does. Turned on again, the next due check runs.
TEST(ScheduledCheck, TheSettingTurnsTheDailyCheckOff) {
    LoopbackHttpServer server;
    server.serve("/feed.json", {200, feed("1.3.0")});
    Updater u(QUrl(server.baseUrl() + "/feed.json"));
    u.preferences.setValue("checkForUpdates", false);
    for (int day = 0; day < 3; ++day)
        u.scheduler.advance(UpdaterController::kCheckInterval);
    QTest::qWait(200);
    EXPECT_EQ(server.requests("/feed.json"), 0);
    EXPECT_EQ(u.updater.pendingVersion(), QString());

    EXPECT_EQ(u.check().kind, Kind::available);
    EXPECT_EQ(server.requests("/feed.json"), 1);

    u.preferences.setValue("checkForUpdates", true);
    u.scheduler.advance(UpdaterController::kCheckInterval);
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.requests("/feed.json") == 2; }, 10000));
}
