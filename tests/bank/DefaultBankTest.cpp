/*
 * Tests for choosing the answer bank. loadDefaultBank prefers the user's bank file, falls back to
 * the shipped one, and otherwise gives an empty bank. loadBankInUse tries the active interview's
 * bank in a banks folder before that default. Each case builds its files in a fresh TempHome, so
 * cases share no disk state. The BankOrigin in each result records where the bank came from and
 * renders the label shown to the user in a given locale.
 */
#include "bank/DefaultBank.h"
#include "support/TempHome.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace quillet;

namespace {

// Builds the smallest bank these tests treat as usable: one answer with the given id, one cue and
// no beats, so the id shows which file was loaded.
QByteArray bankJson(const char* id) {
    return QByteArray(R"({"answers":[{"id":")") + id +
           R"(","question":"q","cues":["c"],"beats":[]}]})";
}

// Pairs a temporary home with the two bank paths loadDefaultBank reads; each test writes the files
// itself.
struct Fixture {
    test::TempHome home;
    BankSources sources{home.file("user/bank.json"), home.file("shipped/bank.json")};
};

} // namespace

TEST(LoadDefaultBank, UserFileWinsWithItsModificationTime) {
    Fixture f;
    test::writeFile(f.sources.userFile, bankJson("user"));
    test::writeFile(f.sources.shippedFile, bankJson("shipped"));
    // A fixed modification time lets the synced origin be compared exactly with
    // BankOrigin::synced(stamp).
    const QDateTime stamp =
        QDateTime::fromString(QStringLiteral("2026-03-04T05:06:07Z"), Qt::ISODate);
    QFile file(f.sources.userFile);
    // The file must be open before setFileTime can change its modification time.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(stamp, QFileDevice::FileModificationTime));
    file.close();

    const LoadedBank loaded = loadDefaultBank(f.sources);
    EXPECT_EQ(loaded.bank.answers.at(0).id, QStringLiteral("user"));
    EXPECT_EQ(loaded.origin, BankOrigin::synced(stamp));
}

TEST(LoadDefaultBank, UnusableUserFilesFallThroughToTheShippedBank) {
    // Each entry must be rejected as a whole, never partly loaded: an empty answer list, a beat
    // missing its keys, non-JSON text, and raw bytes containing a zero byte, which the explicit
    // length of 10 keeps along with the bytes after it.
    const QByteArray unusable[] = {
        R"({"answers": []})",                                                          // no answers
        R"({"answers":[{"id":"a","question":"q","cues":[],"beats":[{"text":"t"}]}]})", // a beat
                                                                                       // lacks keys
        "not json at all",
        QByteArray("\xff\xfe\x00garbage", 10),
    };
    for (const QByteArray& contents : unusable) {
        // A new fixture for each entry, so files left by one entry cannot affect the next.
        Fixture f;
        test::writeFile(f.sources.userFile, contents);
        test::writeFile(f.sources.shippedFile, bankJson("shipped"));
        const LoadedBank loaded = loadDefaultBank(f.sources);
        EXPECT_EQ(loaded.origin, BankOrigin::bundled()) << contents.constData();
        EXPECT_EQ(loaded.bank.answers.at(0).id, QStringLiteral("shipped"));
    }
}

TEST(LoadDefaultBank, NothingUsableGivesTheEmptyBank) {
    Fixture f;
    // There is no user file and the shipped bank has no answers, so both sources fail and the
    // result must equal a default-constructed bank.
    test::writeFile(f.sources.shippedFile, R"({"answers": []})");
    const LoadedBank loaded = loadDefaultBank(f.sources);
    EXPECT_EQ(loaded.bank, AnswerBank{});
    EXPECT_EQ(loaded.origin.label(), QStringLiteral("NO BANK LOADED"));
}

TEST(BankOrigin, LabelsInTheUsersLocale) {
    // The expected times match the UTC input, so TZ is set to UTC before any time is formatted.
    qputenv("TZ", "UTC");
    const QDateTime at = QDateTime::fromString(QStringLiteral("2026-12-12T15:04:00Z"), Qt::ISODate);
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    // The synced label gives both date and time, while the profile label below gives only the
    // time.
    EXPECT_EQ(BankOrigin::synced(at).label(us), QStringLiteral("bank.json, edited Dec 12, 2026, 3:04 PM"));
    EXPECT_EQ(BankOrigin::profile(QStringLiteral("Acme onsite"), at).label(us),
              QStringLiteral("Acme onsite · updated 3:04 PM"));
    EXPECT_EQ(BankOrigin::bundled().label(us),
              QStringLiteral(
                  "bundled sample bank — push your own through the MCP server or edit bank.json"));
    EXPECT_EQ(BankOrigin::empty().label(us), QStringLiteral("NO BANK LOADED"));
    const QLocale de(QLocale::German, QLocale::Germany);
    // The German locale changes the month wording and uses a 24-hour clock for the same moment.
    EXPECT_EQ(BankOrigin::synced(at).label(de), QStringLiteral("bank.json, edited 12. Dez. 2026, 15:04"));
}

TEST(LoadBankInUse, TheActiveInterviewsBankWhenItLoadsElseTheDefault) {
    Fixture f;
    const QString banks = f.home.file("banks");
    test::writeFile(f.sources.userFile, bankJson("user"));
    // mid(1) drops the opening brace of bankJson's output, because the prefix supplies the brace
    // along with the title key.
    test::writeFile(banks + "/acme.json", R"({"title":"Acme onsite",)" + bankJson("acme").mid(1));
    test::writeFile(banks + "/plain.json", bankJson("plain"));
    test::writeFile(banks + "/empty.json", R"({"answers": []})");
    // Each case gives a slug, the id of the first answer expected, and the expected profile title.
    // An empty slug, a missing file, a bank with no answers, and a slug that climbs out of the
    // banks folder all fall back to the user's bank with a synced origin.
    const struct {
        const char* slug;
        const char* answer;
        const char* title; // of the interview's bank; null: the default bank
    } cases[] = {
        {"", "user", nullptr},
        {"acme", "acme", "Acme onsite"},
        {"plain", "plain", "plain"}, // untitled: named by its slug
        {"gone", "user", nullptr},
        {"empty", "user", nullptr},
        {"../user/bank", "user", nullptr},
    };
    for (const auto& c : cases) {
        const LoadedBank loaded = loadBankInUse(QString::fromUtf8(c.slug), banks, f.sources);
        // ASSERT ends the case before at(0) could read from an empty list.
        ASSERT_FALSE(loaded.bank.answers.isEmpty()) << c.slug;
        EXPECT_EQ(loaded.bank.answers.at(0).id, QString::fromUtf8(c.answer)) << c.slug;
        EXPECT_EQ(loaded.origin.isProfile(), c.title != nullptr) << c.slug;
        if (c.title)
            EXPECT_EQ(std::get<BankOrigin::Profile>(loaded.origin.value).title,
                      QString::fromUtf8(c.title))
                << c.slug;
        else
            EXPECT_TRUE(loaded.origin.isSynced()) << c.slug;
    }
}
