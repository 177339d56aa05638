/*
 * Tests the calibration store, the automatic model choice and the order of model sizes. The store
 * tests save Records keyed by processor, thread count and engine version into a JSON file and read
 * them back, including from files that are unreadable, malformed or not files at all. The choice
 * tests feed hand-made decode figures and a gate wait to MachineSpeed::pick and check that
 * ModelCatalog's choices give the same answer. Each case that writes a file gets a fresh TempHome,
 * so no file carries over into the next case.
 */
#include "speech/MachineSpeed.h"
#include "speech/ModelCatalog.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace quillet;
using namespace quillet::test;
using MachineSpeed::ModelSpeed;
using MachineSpeed::Record;

namespace {

// Ordered from smallest to largest; kLarge, the catalog's default, sits above small.en in
// smallerModel's chain.
const QString kTiny = QStringLiteral("openai_whisper-tiny.en");
const QString kBase = QStringLiteral("openai_whisper-base.en");
const QString kSmall = QStringLiteral("openai_whisper-small.en");
const QString kLarge = QString::fromLatin1(ModelCatalog::kDefaultModel);

// The minute argument sets the timestamp, and with it which record counts as newest when find is
// given no thread count. The default models list holds one tiny.en figure that has not fallen
// behind.
Record record(QString processor, int threads, QString version, int minute,
              QList<ModelSpeed> models = {{kTiny, 0.2, false}}) {
    return Record{std::move(processor), threads, std::move(version),
                  QDateTime(QDate(2026, 12, 1), QTime(10, minute), Qt::UTC), std::move(models)};
}

} // namespace

TEST(MachineSpeed, OneRecordIsKeptPerProcessorThreadCountAndVersion) {
    TempHome home;
    const MachineSpeed::Store store(home.file("calibration.json"));
    // A missing file reads as no record, not as a failure.
    EXPECT_FALSE(store.find("cpu", "1.9.1")) << "no file yet";

    const Record oneThread = record("cpu", 1, "1.9.1", 1);
    const Record twoThreads =
        record("cpu", 2, "1.9.1", 2, {{kTiny, 0.1, false}, {kBase, 0.3, false}});
    const Record otherCpu = record("other cpu", 1, "1.9.1", 3);
    const Record otherVersion = record("cpu", 1, "1.10.0", 4);
    // save returns an empty value on success and an error value otherwise, so ASSERT_FALSE checks
    // each write.
    for (const Record& r : {oneThread, twoThreads, otherCpu, otherVersion})
        ASSERT_FALSE(store.save(r));

    // Among the cpu/1.9.1 records, twoThreads (minute 2) is newer than oneThread (minute 1). The
    // other two records have other keys.
    EXPECT_EQ(store.find("cpu", "1.9.1"), twoThreads) << "without a count: the newest";
    EXPECT_EQ(store.find("cpu", "1.9.1", 1), oneThread);
    EXPECT_EQ(store.find("cpu", "1.9.1", 2), twoThreads);
    // The thread count must match exactly; there is no nearest match.
    EXPECT_FALSE(store.find("cpu", "1.9.1", 4));
    EXPECT_EQ(store.find("other cpu", "1.9.1"), otherCpu);
    EXPECT_EQ(store.find("cpu", "1.10.0"), otherVersion);
    EXPECT_FALSE(store.find("cpu", "1.8.0")) << "another library version is measured anew";

    // Saving the same key again replaces its record and keeps the others.
    const Record again = record("cpu", 1, "1.9.1", 9, {{kTiny, 0.5, true}});
    // Minute 9 makes this the newest cpu/1.9.1 record, and its key replaces oneThread.
    ASSERT_FALSE(store.save(again));
    EXPECT_EQ(store.find("cpu", "1.9.1", 1), again);
    EXPECT_EQ(store.find("cpu", "1.9.1"), again) << "now the newest";
    EXPECT_EQ(store.find("other cpu", "1.9.1"), otherCpu);
}

TEST(MachineSpeed, AnUnreadableFileHoldsNoRecordAndTheNextSaveReplacesIt) {
    // Each case must read as no record. The "huge" case is valid JSON padded with 300 KiB of
    // spaces, so it can be refused only for its size.
    const struct {
        const char* name;
        QByteArray contents;
    } cases[] = {
        {"garbage", QByteArray("\x89PNG\r\n\x1a\n\0\0garbage", 16)},
        {"empty", ""},
        {"an array", "[1, 2, 3]"},
        {"another format", R"({"format": 2, "machines": []})"},
        {"machines not a list", R"({"format": 1, "machines": {"cpu": 1}})"},
        {"threads not a number",
         R"({"format":1,"machines":[{"processor":"cpu","threads":"one","engineVersion":"v","models":[]}]})"},
        {"fractional threads",
         R"({"format":1,"machines":[{"processor":"cpu","threads":1.5,"engineVersion":"v","models":[]}]})"},
        {"negative decode",
         R"({"format":1,"machines":[{"processor":"cpu","threads":1,"engineVersion":"v","models":[{"model":"m","decodeP95":-1}]}]})"},
        {"huge",
         QByteArray(
             R"({"format":1,"machines":[{"processor":"cpu","threads":1,"engineVersion":"v","models":[]}]})") +
             QByteArray(300 * 1024, ' ')},
    };
    for (const auto& c : cases) {
        TempHome home;
        const QString path = home.file("calibration.json");
        writeFile(path, c.contents);
        const MachineSpeed::Store store(path);
        EXPECT_FALSE(store.find("cpu", "v")) << c.name;
        // The bad file does not block the next save: it is overwritten and then reads back.
        ASSERT_FALSE(store.save(record("cpu", 1, "v", 1))) << c.name;
        EXPECT_TRUE(store.find("cpu", "v")) << c.name;
    }

    // A FIFO would block a reader for ever; a folder cannot be read at all.
    TempHome home;
    const QString fifo = home.file("fifo.json");
    // Opening a FIFO for reading waits for a writer; find must still return.
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_FALSE(MachineSpeed::Store(fifo).find("cpu", "v"));
    const QString folder = home.file("folder.json");
    ASSERT_TRUE(QDir().mkpath(folder));
    EXPECT_FALSE(MachineSpeed::Store(folder).find("cpu", "v"));
    // A folder at the path makes save return an error value, hence EXPECT_TRUE.
    EXPECT_TRUE(MachineSpeed::Store(folder).save(record("cpu", 1, "v", 1)))
        << "a folder in the way is an error, said";

    // A record with a broken part is dropped; the well-formed ones beside it still hold.
    const QString mixed = home.file("mixed.json");
    // threads 0 makes the first record invalid; only that record is dropped, and the two-thread
    // one beside it is found.
    writeFile(mixed, R"({"format":1,"machines":[
        {"processor":"cpu","threads":0,"engineVersion":"v","models":[]},
        {"processor":"cpu","threads":2,"engineVersion":"v","models":[{"model":"m","decodeP95":0.3}]}]})");
    const std::optional<Record> found = MachineSpeed::Store(mixed).find("cpu", "v");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->threads, 2);
    EXPECT_EQ(found->models, (QList<ModelSpeed>{{"m", 0.3, false}}));
}

// The largest model within 0.9 s of the last word, counting the gate's wait; the first model
// that misses ends the search; tiny.en when even the smallest misses.
TEST(MachineSpeed, TheAutomaticChoiceIsTheLargestModelWithinTheBudget) {
    // The budget is 0.9 s. With a 0.35 s wait, small needs 0.5 + 0.35 = 0.85 and fits, while large
    // needs 3.35 and misses, so small is picked. With a 0.5 s wait, small needs 1.0 and misses,
    // and base needs 0.7, so base is picked. In the sixth case the flag on base counts as a miss,
    // so the search stops at tiny although small would fit.
    const struct {
        QList<ModelSpeed> models;
        double gateWait;
        QString expected;
    } cases[] = {
        {{{kTiny, 0.1, false}, {kBase, 0.2, false}, {kSmall, 0.5, false}, {kLarge, 3.0, false}},
         0.35,
         kSmall},
        {{{kTiny, 0.1, false}, {kBase, 0.2, false}, {kSmall, 0.5, false}, {kLarge, 3.0, false}},
         0.5,
         kBase}, // a longer wait for silence leaves less to the decode
        {{{kTiny, 0.1, false}, {kBase, 0.55, false}}, 0.35, kBase}, // exactly 0.9 s fits
        {{{kTiny, 0.1, false}, {kBase, 0.56, false}}, 0.35, kTiny},
        {{{kTiny, 0.9, false}}, 0.35, kTiny}, // nothing fits: the smallest
        {{{kTiny, 0.1, false}, {kBase, 0.2, true}, {kSmall, 0.3, false}}, 0.35, kTiny},
        {{{kTiny, 0.1, false}, {kBase, 0.2, false}, {kSmall, 0.3, false}, {kLarge, 0.4, false}},
         0.35,
         kLarge},
        {{}, 0.35, kTiny},
    };
    for (const auto& c : cases) {
        Record r = record("cpu", 1, "v", 1, c.models);
        EXPECT_EQ(MachineSpeed::pick(r, c.gateWait), c.expected)
            << c.models.size() << " models, wait " << c.gateWait;
        EXPECT_EQ(ModelCatalog::automaticChoice(r, c.gateWait), c.expected);
        // The spaces around "auto" show that the setting is trimmed before it is compared.
        EXPECT_EQ(ModelCatalog::modelForSetting(" auto ", r, c.gateWait), c.expected);
    }
    // With no measurement at all the fallback is base.en, not tiny.en.
    EXPECT_EQ(ModelCatalog::automaticChoice(std::nullopt, 0.35), kBase) << "never measured";
    EXPECT_EQ(ModelCatalog::modelForSetting("small.en", record("cpu", 1, "v", 1), 0.35), kSmall)
        << "a chosen model is not second-guessed";
}

// A pick kept with the measurement stays while the figures stay within 10 % of the budget
// (0.81 to 0.99 s to the card) of it: a larger model takes over only when its card clearly
// fits, the kept one gives way only when its card clearly misses or it fell behind. The pick
// is kept on disk with the record.
TEST(MachineSpeed, AKeptPickStaysUnlessTheFiguresDifferClearly) {
    // With a 0.35 s wait the band is 0.81 to 0.99 s. Kept tiny with base at 0.48 (0.83, inside the
    // band) stays tiny; base at 0.45 (0.80) clearly fits. Kept base at 0.63 (0.98) stays; at 0.66
    // (1.01) it clearly misses. In the seventh case the raw pick is small (0.85, inside the band),
    // so the largest clear fit below it, base (0.75), wins.
    const struct {
        const char* name;
        QString kept;
        QList<ModelSpeed> models;
        QString expected;
    } cases[] = {
        {"base now fits, not clearly", kTiny, {{kTiny, 0.2, false}, {kBase, 0.48, false}}, kTiny},
        {"base fits clearly", kTiny, {{kTiny, 0.2, false}, {kBase, 0.45, false}}, kBase},
        {"base misses, not clearly", kBase, {{kTiny, 0.2, false}, {kBase, 0.63, false}}, kBase},
        {"base misses clearly", kBase, {{kTiny, 0.2, false}, {kBase, 0.66, false}}, kTiny},
        {"base fell behind", kBase, {{kTiny, 0.2, false}, {kBase, 0.3, true}}, kTiny},
        {"small fits clearly, base not",
         kTiny,
         {{kTiny, 0.1, false}, {kBase, 0.5, false}, {kSmall, 0.4, false}},
         kSmall},
        {"the largest clear fit short of the raw pick",
         kTiny,
         {{kTiny, 0.1, false}, {kBase, 0.4, false}, {kSmall, 0.5, false}},
         kBase},
        {"a kept pick no longer measured",
         kSmall,
         {{kTiny, 0.2, false}, {kBase, 0.7, false}},
         kTiny},
        {"nothing kept", QString(), {{kTiny, 0.2, false}, {kBase, 0.48, false}}, kBase},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Record r = record("cpu", 1, "v", 1, c.models);
        r.pick = c.kept;
        EXPECT_EQ(MachineSpeed::pick(r, 0.35), c.expected);
        // Asking again with the result as the kept pick must give the same answer, so the choice
        // cannot swing back and forth between runs.
        r.pick = c.expected;
        EXPECT_EQ(MachineSpeed::pick(r, 0.35), c.expected) << "a pick made stays made";
    }

    TempHome home;
    const MachineSpeed::Store store(home.file("calibration.json"));
    Record kept = record("cpu", 1, "v", 1, {{kTiny, 0.2, false}, {kBase, 0.48, false}});
    kept.pick = kTiny;
    // The pick is a field of the Record, so find must return it unchanged after a save.
    ASSERT_FALSE(store.save(kept));
    EXPECT_EQ(store.find("cpu", "v"), kept);
}

TEST(MachineSpeed, TheNextSmallerModelOfAModel) {
    EXPECT_EQ(ModelCatalog::smallerModel(kLarge)->identifier, kSmall);
    EXPECT_EQ(ModelCatalog::smallerModel(kSmall)->identifier, kBase);
    EXPECT_EQ(ModelCatalog::smallerModel(kBase)->identifier, kTiny);
    // The smallest model, the offline engine's model and a file path all have no smaller model.
    EXPECT_FALSE(ModelCatalog::smallerModel(kTiny));
    EXPECT_FALSE(ModelCatalog::smallerModel(ModelCatalog::kPocketSphinxModel));
    EXPECT_FALSE(ModelCatalog::smallerModel("/somewhere/model.bin"));
}

TEST(MachineSpeed, TheProcessorIsNamedAsTheSystemNamesIt) {
    const QString name = MachineSpeed::processorName();
    EXPECT_FALSE(name.isEmpty());
    // The name has no leading, trailing or doubled whitespace.
    EXPECT_EQ(name, name.simplified());
}
