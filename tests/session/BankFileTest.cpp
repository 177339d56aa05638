// The user's bank.json as the running program meets it: a file that cannot be used is said out
// loud, with what stands in for it, and an edit is read while the program runs.
#include "core/JsonPreferencesStore.h"
#include "core/VirtualScheduler.h"
#include "records/SessionLog.h"
#include "session/FakePreferences.h"
#include "session/SessionViewModel.h"
#include "support/TempHome.h"

#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace quillet;

namespace {

// A minimal bank of one answer with one cue and one beat that has one key.
QByteArray bankJson(const QByteArray& id, const QByteArray& cue) {
    return R"({"answers":[{"id":")" + id + R"(","question":"q","cues":[")" + cue +
           R"("],"beats":[{"text":"b","keys":["k"]}]}]})";
}

// A controller built after the test laid out its files, on virtual time.
struct Running {
    // Members are built in declaration order: the scheduler exists before the log's clock can call
    // it, and the controller comes last. bank.json is listed before shipped.json.
    explicit Running(test::TempHome& home)
        : log(home.file("logs"), [this] { return scheduler.now(); })
        , controller(
              std::nullopt, &log, home.file("banks"),
              SessionServices{.scheduler = &scheduler,
                              .preferences = &preferences,
                              .bankSources = {home.file("bank.json"), home.file("shipped.json")}}) {
    }

    // Lets the folder's events arrive, then runs the debounce on virtual time.
    void settle() {
        // Waits up to five real seconds for a file event to queue work on the virtual scheduler,
        // then 50 ms for any further events, then runs the debounce to completion.
        EXPECT_TRUE(QTest::qWaitFor([&] { return scheduler.pendingCount() > 0; }, 5000));
        QTest::qWait(50);
        scheduler.runUntilIdle();
    }

    VirtualScheduler scheduler;
    test::FakePreferences preferences;
    SessionLog log;
    SessionViewModel controller;
};

struct BrokenFile {
    const char* name;
    std::function<void(const QString& path)> make;
    // Compared with startsWith, since the rest holds paths or system text.
    const char* said; // the start of what the user is told
};

class BrokenBankFile : public testing::TestWithParam<BrokenFile> {};

} // namespace

TEST_P(BrokenBankFile, IsNamedWithWhatStandsInForIt) {
    test::TempHome home;
    test::writeFile(home.file("shipped.json"), bankJson("sample", "sample cue"));
    GetParam().make(home.file("bank.json"));
    Running run(home);

    const QString problem = run.controller.bankFileProblem();
    // Each message starts with its cause and ends with what stands in, and the bank in use is the
    // shipped sample.
    EXPECT_TRUE(problem.startsWith(QString::fromUtf8(GetParam().said))) << problem.toStdString();
    EXPECT_TRUE(problem.endsWith("— using the bundled sample bank until it is fixed."))
        << problem.toStdString();
    EXPECT_EQ(run.controller.deviceNotice(), problem); // the Nook's notice
    EXPECT_TRUE(run.controller.bankOrigin().isBundled());
    EXPECT_EQ(run.controller.bank().answers.first().id, "sample");
}

INSTANTIATE_TEST_SUITE_P(
    Session, BrokenBankFile,
    testing::Values(
        BrokenFile{"Typo",
                   [](const QString& path) {
                       test::writeFile(path, "{\n  \"answers\": [\n    {\"id\": \"a\",, }\n  ]\n}");
                   },
                   "bank.json line 3, column 16: not valid JSON"},
        BrokenFile{
            "BeatWithoutKeys",
            [](const QString& path) {
                test::writeFile(
                    path,
                    R"({"answers":[{"id":"a","question":"q","cues":[],"beats":[{"text":"t"}]}]})");
            },
            "bank.json: answers[0].beats[0]: \"keys\" is missing"},
        BrokenFile{"Fifo",
                   [](const QString& path) {
                       // A FIFO and a link to a device are not ordinary files; both are reported
                       // as unreadable.
                       ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
                   },
                   "cannot read "},
        BrokenFile{"LinkToADevice",
                   [](const QString& path) { ASSERT_TRUE(QFile::link("/dev/zero", path)); },
                   "cannot read "}),
    [](const testing::TestParamInfo<BrokenFile>& c) { return std::string(c.param.name); });

// An absent bank.json and one with an empty answer list both fall back to the sample without a
// notice.
TEST(BankFile, AbsentOrWithoutAnswersIsNoProblem) {
    for (const bool present : {false, true}) {
        test::TempHome home;
        test::writeFile(home.file("shipped.json"), bankJson("sample", "sample cue"));
        if (present)
            test::writeFile(home.file("bank.json"), R"({"answers": []})");
        Running run(home);
        EXPECT_TRUE(run.controller.bankFileProblem().isEmpty()) << present;
        EXPECT_TRUE(run.controller.deviceNotice().isEmpty()) << present;
        EXPECT_TRUE(run.controller.bankOrigin().isBundled());
    }
}

TEST(BankFile, EditsAreReadWhileRunningAndAFixTakesTheNoticeAway) {
    test::TempHome home;
    test::writeFile(home.file("shipped.json"), bankJson("sample", "sample cue"));
    test::writeFile(home.file("bank.json"), bankJson("mine", "my cue"));
    Running run(home);
    ASSERT_TRUE(run.controller.bankOrigin().isSynced());
    // The question contains the cue "my cue", which activates answer "mine".
    run.controller.ingest(Speaker::them, "Can you tell me about my cue?");
    ASSERT_TRUE(run.controller.activeAnswer());

    // Saved with a typo: the sample bank stands in, said once.
    test::writeFile(home.file("bank.json"), "{\"answers\": [}");
    run.settle();
    EXPECT_TRUE(run.controller.bankOrigin().isBundled());
    EXPECT_TRUE(run.controller.bankFileProblem().startsWith("bank.json line 1, column 14: "))
        << run.controller.bankFileProblem().toStdString();
    EXPECT_EQ(run.controller.deviceNotice(), run.controller.bankFileProblem());
    // The active card is dropped because the sample bank has no "mine".
    EXPECT_FALSE(run.controller.activeAnswer()); // "mine" is in no bank now

    // Fixed, with a new cue: read at once, and the notice goes with the fault.
    test::writeFile(home.file("bank.json"), bankJson("mine", "another cue"));
    run.settle();
    EXPECT_TRUE(run.controller.bankOrigin().isSynced());
    EXPECT_TRUE(run.controller.bankFileProblem().isEmpty());
    EXPECT_TRUE(run.controller.deviceNotice().isEmpty());
    run.controller.ingest(Speaker::them, "Can you tell me about another cue?");
    ASSERT_TRUE(run.controller.activeAnswer());
    EXPECT_EQ(run.controller.activeAnswer()->id, "mine");

    // Replaced by a rename, as editors save: read as well, and the card on screen stays.
    test::writeFile(home.file(".bank.json.swp"), bankJson("mine", "a third cue"));
    QFile::remove(home.file("bank.json"));
    ASSERT_TRUE(QFile::rename(home.file(".bank.json.swp"), home.file("bank.json")));
    run.settle();
    EXPECT_EQ(run.controller.bank().answers.first().cues.first(), "a third cue");
    ASSERT_TRUE(run.controller.activeAnswer());
}

TEST(StartUpNotices, SettingsSetAsideAreToldInTheNook) {
    test::TempHome home;
    // The preferences file is cut off after its first value, so it cannot be parsed.
    test::writeFile(home.file("preferences.json"), "{\"vadThreshold\": 0.02,"); // cut short
    JsonPreferencesStore stored(home.file("preferences.json"));
    VirtualScheduler scheduler;
    SessionLog log(home.file("logs"), [&] { return scheduler.now(); });
    SessionViewModel controller(
        std::nullopt, &log, home.file("banks"),
        SessionServices{.scheduler = &scheduler,
                        .preferences = &stored,
                        .bankSources = {home.file("bank.json"), home.file("shipped.json")}});
    // The store moves the unreadable file aside with a .unreadable suffix, and the controller
    // reports that as its start-up notice.
    EXPECT_TRUE(controller.deviceNotice().startsWith(
        "Your settings file could not be read and was set aside as " +
        home.file("preferences.json.unreadable")))
        << controller.deviceNotice().toStdString();
}
