/*
 * Tests for interview profiles: listProfiles scans a banks folder, loadProfileBank loads one bank
 * by slug, and DirectoryWatcher reports changes to the folder through a debounced callback. The
 * watcher runs on a VirtualScheduler. Real folder events arrive on the Qt event loop and arm its
 * timer, while virtual time moves only when the test advances it. settle waits for the events
 * without moving time, so each test controls exactly when the debounce expires.
 */
#include "bank/InterviewProfile.h"
#include "bank/DirectoryWatcher.h"
#include "core/VirtualScheduler.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace quillet;

namespace {

// Builds bank JSON with answers a0, a1 and so on, and adds a title key only when title is
// non-null; for example bank("T", 2) gives two answers followed by ,"title":"T".
QByteArray bank(const char* title, int answers) {
    QByteArray list;
    for (int i = 0; i < answers; ++i)
        list += (i ? "," : "") + QByteArray(R"({"id":"a)") + QByteArray::number(i) +
                R"(","question":"q","cues":[],"beats":[]})";
    const QByteArray titleJson = title ? QByteArray(",\"title\":\"") + title + "\"" : QByteArray();
    return "{\"answers\":[" + list + "]" + titleJson + "}";
}

// An ASSERT inside a void helper returns only from the helper, so a failure here is reported but
// the calling test goes on.
void touch(const QString& path, const char* isoTime) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime::fromString(QString::fromLatin1(isoTime), Qt::ISODate),
                                 QFileDevice::FileModificationTime));
}

} // namespace

TEST(ListProfiles, ListsReadableBankFilesNewestFirst) {
    test::TempHome home;
    const QString folder = home.file("banks");
    // Only the two valid .json files directly in the folder may be listed; the broken JSON, the
    // .txt file and the file in a subfolder are all skipped.
    test::writeFile(folder + "/acme.json", bank("Acme onsite", 2));
    test::writeFile(folder + "/globex.json", bank(nullptr, 0));
    test::writeFile(folder + "/broken.json", "{not json");
    test::writeFile(folder + "/notes.txt", bank("ignored", 1));
    test::writeFile(folder + "/sub/inner.json", bank("ignored", 1));
    // globex gets the later time, so it must come first even though acme sorts first by name.
    touch(folder + "/acme.json", "2026-12-01T10:00:00Z");
    touch(folder + "/globex.json", "2026-12-02T10:00:00Z");

    const QList<InterviewProfile> profiles = listProfiles(folder);
    ASSERT_EQ(profiles.size(), 2);
    // An untitled bank takes its slug as its title, and a bank with zero answers is still listed.
    EXPECT_EQ(profiles[0],
              (InterviewProfile{"globex", "globex", 0,
                                QDateTime::fromString("2026-12-02T10:00:00Z", Qt::ISODate),
                                folder + "/globex.json"}));
    EXPECT_EQ(profiles[1].slug, "acme");
    EXPECT_EQ(profiles[1].title, "Acme onsite");
    EXPECT_EQ(profiles[1].answerCount, 2);
    // A folder that does not exist gives an empty list rather than an error.
    EXPECT_TRUE(listProfiles(home.file("missing")).isEmpty());
}

TEST(LoadProfileBank, NeedsAReadableBankWithAnswersUnderAPlainSlug) {
    test::TempHome home;
    const QString folder = home.file("banks");
    test::writeFile(folder + "/acme.json", bank("Acme", 1));
    test::writeFile(folder + "/empty.json", R"({"answers": []})");
    test::writeFile(home.file("outside.json"), bank("Outside", 1));
    EXPECT_TRUE(loadProfileBank("acme", folder));
    EXPECT_EQ(loadProfileBank("acme", folder)->bank.title, "Acme");
    // Rejected in turn: a bank with no answers, a missing file, a slug that climbs out of the
    // folder, an empty slug, the parent-folder name, and a slug with a separator.
    for (const char* slug : {"empty", "missing", "../outside", "", "..", "a/b"})
        EXPECT_FALSE(loadProfileBank(QString::fromLatin1(slug), folder)) << slug;
}

// Each test gets a fresh home, scheduler and watcher; SetUp starts the watcher with a callback
// that only counts calls.
class DirectoryWatcherTest : public testing::Test {
protected:
    test::TempHome home;
    QString folder = home.file("banks");
    VirtualScheduler scheduler;
    DirectoryWatcher watcher{scheduler};
    int changes = 0;

    void SetUp() override {
        watcher.start(folder, [this] { ++changes; });
    }

    // Lets the folder events arrive on the event loop (they arm the debounce), without moving
    // virtual time; then a little longer for any stragglers of the same change.
    void settle() {
        // Fails after five seconds of real time if the folder event never reaches the watcher.
        EXPECT_TRUE(QTest::qWaitFor([this] { return scheduler.pendingCount() > 0; }, 5000));
        QTest::qWait(50);
    }
};

TEST_F(DirectoryWatcherTest, ABurstOfChangesGivesOneCallAQuarterSecondAfterTheLast) {
    ASSERT_TRUE(watcher.isWatching());
    EXPECT_TRUE(QDir(folder).exists()); // created by start
    // Each write comes 0.1 s after the one before and resets the debounce. After the third write,
    // 0.149 s more reaches 0.249 s and gives no call; 0.001 s more reaches 0.25 s after the last
    // write and gives exactly one call.
    for (const char* name : {"a.json", "b.json", "c.json"}) {
        test::writeFile(folder + "/" + name, bank("x", 1));
        settle();
        scheduler.advance(0.1);
    }
    EXPECT_EQ(changes, 0);
    scheduler.advance(0.149);
    EXPECT_EQ(changes, 0);
    scheduler.advance(0.001);
    EXPECT_EQ(changes, 1);
    // Draining every remaining task shows that nothing else was left queued to fire a second call.
    scheduler.runUntilIdle();
    EXPECT_EQ(changes, 1);
}

TEST_F(DirectoryWatcherTest, ReplacingThroughARenameAndRewritingInPlaceBothCount) {
    test::writeFile(folder + "/acme.json", bank("v1", 1));
    settle();
    scheduler.runUntilIdle();
    // Creating acme.json is drained and its count reset, so the counts below come from the
    // replacement alone.
    changes = 0;

    // Writing a temporary file, removing the old one and renaming raises several folder events,
    // which must add up to a single call.
    test::writeFile(folder + "/.acme.tmp", bank("v2", 1));
    ASSERT_TRUE(QFile::remove(folder + "/acme.json"));
    ASSERT_TRUE(QFile::rename(folder + "/.acme.tmp", folder + "/acme.json"));
    settle();
    scheduler.runUntilIdle();
    EXPECT_EQ(changes, 1);

    // An editor saving in place: the active interview's card should follow it too.
    QFile file(folder + "/acme.json");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bank("v3", 2));
    file.close();
    settle();
    scheduler.runUntilIdle();
    EXPECT_EQ(changes, 2);

    // After stop, a new file must not call back, even after 200 ms of real waiting and a full
    // drain of virtual time.
    watcher.stop();
    test::writeFile(folder + "/late.json", bank("x", 1));
    QTest::qWait(200);
    scheduler.runUntilIdle();
    EXPECT_EQ(changes, 2);
}
