/*
 * Tests how the session controller lists interview bank files, remembers the chosen one in
 * preferences and reloads it as its file changes. Files go into a temporary home; watcher events
 * arrive on real time, and then the virtual scheduler runs the reload.
 */
#include "session/SessionHarness.h"

#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

using namespace quillet;
using quillet::test::SessionHarness;

namespace {

// Builds a one-answer bank whose cue is "cue <id>" and whose beats are keyed key0, key1 and so on.
// titleJson is pasted after the answers array, so it is either empty or starts with a comma. For
// example, bankJson("x", "", 2) gives two beats keyed key0 and key1.
QByteArray bankJson(const QByteArray& id, const QByteArray& titleJson, int beats = 1) {
    QByteArray beatList;
    for (int i = 0; i < beats; ++i)
        beatList += (i ? "," : "") + QByteArray(R"({"text":"b","keys":["key)") +
                    QByteArray::number(i) + "\"]}";
    return R"({"answers":[{"id":")" + id + R"(","question":"q","cues":["cue )" + id +
           R"("],"beats":[)" + beatList + "]}]" + titleJson + "}";
}

// Lets folder events arrive, then runs the debounce on virtual time.
void settle(SessionHarness& h) {
    // Waits in real time, up to 5 s, until a watcher event has queued work on the virtual
    // scheduler. The extra 50 ms lets later events from the same change queue as well before
    // runUntilIdle runs them.
    EXPECT_TRUE(QTest::qWaitFor([&] { return h.scheduler.pendingCount() > 0; }, 5000));
    QTest::qWait(50);
    h.scheduler.runUntilIdle();
}

// The interview "acme" active, with its three-beat card on screen.
void showAcmeCard(SessionHarness& h) {
    // Gives the vanished-file fallback below a bundled bank to land on.
    test::writeFile(h.home.file("shipped.json"), bankJson("shipped-card", ""));
    test::writeFile(h.home.file("banks/acme.json"), bankJson("acme-card", "", 3));
    h.controller.refreshInterviews();
    h.controller.setActiveInterviewID("acme");
    // The interviewer's line contains "cue acme-card", which brings up the three-beat card.
    h.controller.ingest(Speaker::them, "cue acme-card?");
}

} // namespace

TEST(Interviews, ChoosingAnInterviewPersistsItAndLoadsItsBank) {
    SessionHarness h(std::nullopt);
    test::writeFile(h.home.file("banks/acme.json"), bankJson("acme-card", ""));
    test::writeFile(h.home.file("banks/globex.json"),
                    bankJson("globex-card", R"(,"title":"Globex final")"));
    h.controller.refreshInterviews();
    ASSERT_EQ(h.controller.interviews().size(), 2);

    h.controller.setActiveInterviewID("acme");
    // The label shows the file's title, or the slug when the file has none.
    EXPECT_EQ(h.preferences.values.value("activeInterview"), "acme");
    EXPECT_EQ(h.controller.bank().answers.first().id, "acme-card");
    ASSERT_TRUE(h.controller.bankOrigin().isProfile());
    EXPECT_TRUE(
        h.controller.bankOrigin().label().startsWith("acme · updated ")); // no title: the slug

    h.controller.setActiveInterviewID("globex");
    EXPECT_TRUE(h.controller.bankOrigin().label().startsWith("Globex final · updated "));
    // An empty ID removes the preference. No bank file exists in this home, so the origin is
    // empty.
    h.controller.setActiveInterviewID(QString());
    EXPECT_FALSE(h.preferences.values.contains("activeInterview"));
    EXPECT_TRUE(h.controller.bankOrigin().isEmpty());
}

TEST(Interviews, StartUpReadsTheRememberedInterviewOnlyForTheStandardFolder) {
    for (const QString& folder : {QStringLiteral("banks"), QStringLiteral("elsewhere")}) {
        test::TempHome home;
        test::writeFile(home.file(folder + "/acme.json"), bankJson("acme-card", ""));
        // The files exist before the controller is built; the home is the product folder.
        test::FakePreferences stored(QJsonObject{{"activeInterview", "acme"}});
        VirtualScheduler scheduler;
        SessionLog log(home.file("logs"), [&] { return scheduler.now(); });
        // The controller is built by hand so that the banks folder can differ from home/banks. The
        // file is listed in both cases, but the remembered interview is restored only from the
        // standard folder.
        SessionViewModel controller(std::nullopt, &log, home.file(folder),
                                    SessionServices{.scheduler = &scheduler,
                                                    .preferences = &stored,
                                                    .bankSources = {home.file("bank.json"), {}}});
        const bool standard = folder == "banks";
        EXPECT_EQ(controller.activeInterviewID(), standard ? "acme" : "") << folder.toStdString();
        EXPECT_EQ(controller.bankOrigin().isProfile(), standard);
        EXPECT_EQ(controller.interviews().size(), 1);
    }
}

TEST(Interviews, APushToTheActiveFileKeepsTheCardAndAVanishedFileFallsBack) {
    SessionHarness h(std::nullopt);
    showAcmeCard(h);
    // This covers beats 0 and 2 of the three.
    h.controller.ingest(Speaker::me, "key0 and key2");
    ASSERT_EQ(h.controller.covered(), (QSet<int>{0, 2}));

    // The assistant tool pushes an edited bank: two beats now.
    test::writeFile(h.home.file("banks/.acme.tmp"),
                    bankJson("acme-card", R"(,"title":"Acme v2")", 2));
    // Replacing the file through a renamed hidden temp file makes several events, and one settle
    // takes them all.
    QFile::remove(h.home.file("banks/acme.json"));
    QFile::rename(h.home.file("banks/.acme.tmp"), h.home.file("banks/acme.json"));
    settle(h);
    EXPECT_TRUE(h.controller.bankOrigin().label().startsWith("Acme v2"));
    ASSERT_TRUE(h.controller.activeAnswer());
    EXPECT_EQ(h.controller.activeAnswer()->beats.size(), 2);
    // The card survives the reload, but beat 2 no longer exists in the two-beat bank, so only beat
    // 0 stays covered.
    EXPECT_EQ(h.controller.covered(), QSet<int>{0});

    // With its file gone, the interview is forgotten along with its preference, and shipped.json
    // is loaded.
    QFile::remove(h.home.file("banks/acme.json"));
    settle(h);
    EXPECT_TRUE(h.controller.activeInterviewID().isEmpty());
    EXPECT_FALSE(h.preferences.values.contains("activeInterview"));
    EXPECT_EQ(h.controller.deviceNotice(),
              "The active interview's bank disappeared — using the default bank.");
    EXPECT_TRUE(h.controller.bankOrigin().isBundled());
    EXPECT_FALSE(h.controller.activeAnswer());
}

TEST(Interviews, ASlowRewriteOfTheActiveFileKeepsItsBankUntilTheFileIsWhole) {
    SessionHarness h(std::nullopt);
    showAcmeCard(h);
    h.controller.ingest(Speaker::me, "key1");

    // A tool rewrites the file in place in two writes; between them it does not decode.
    const QByteArray next = bankJson("acme-card", R"(,"title":"Acme v2")", 3);
    // Half the JSON fails to decode, so the loaded bank, card and coverage all stay, and no notice
    // appears.
    test::writeFile(h.home.file("banks/acme.json"), next.left(next.size() / 2));
    settle(h);
    EXPECT_EQ(h.controller.activeInterviewID(), "acme");
    EXPECT_EQ(h.preferences.values.value("activeInterview"), "acme");
    EXPECT_TRUE(h.controller.deviceNotice().isEmpty());
    EXPECT_TRUE(h.controller.bankOrigin().isProfile());
    ASSERT_TRUE(h.controller.activeAnswer());
    EXPECT_EQ(h.controller.covered(), QSet<int>{1});

    // Once the file is whole, the new title shows, and beat 1 stays covered because the bank still
    // has three beats.
    test::writeFile(h.home.file("banks/acme.json"), next);
    settle(h);
    EXPECT_TRUE(h.controller.bankOrigin().label().startsWith("Acme v2"));
    ASSERT_TRUE(h.controller.activeAnswer());
    EXPECT_EQ(h.controller.covered(), QSet<int>{1});
}

TEST(Interviews, AGivenBankIsNotReplacedByTheRememberedInterview) {
    // Whether the remembered interview's file is there or gone, the given bank is the run's
    // and the preference stays as the user left it.
    for (const bool interviewFileExists : {true, false}) {
        test::TempHome home;
        if (interviewFileExists)
            test::writeFile(home.file("banks/acme.json"), bankJson("acme-card", ""));
        test::FakePreferences stored(QJsonObject{{"activeInterview", "acme"}});
        VirtualScheduler scheduler;
        SessionLog log(home.file("logs"), [&] { return scheduler.now(); });
        SessionViewModel controller(
            AnswerBank{{test::answer("given", {"cue given"})}, {}}, &log, home.file("banks"),
            SessionServices{.scheduler = &scheduler, .preferences = &stored});
        EXPECT_EQ(controller.bank().answers.first().id, "given") << interviewFileExists;
        EXPECT_TRUE(controller.activeInterviewID().isEmpty());
        EXPECT_EQ(stored.values.value("activeInterview"), "acme");
        // A refresh must not swap the given bank for a folder bank either.
        controller.refreshInterviews();
        EXPECT_EQ(controller.bank().answers.first().id, "given");
    }
}
