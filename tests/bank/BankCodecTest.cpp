/*
 * Checks the bank decoder. decodeBank parses JSON text into an AnswerBank or returns an error
 * message and no bank. readBankFile does the same from a path. The accept tests compare whole
 * banks and text exactly. The reject cases are table driven: each input must yield no bank and an
 * error that contains the place named.
 */
#include "bank/BankCodec.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

using namespace quillet;

namespace {

// Holds unknown keys at the top level, in an answer and in a beat, including one whose value is
// null. All of them must be skipped without error.
const char kValid[] = R"({
  "title": "Acme onsite", "extra": {"ignored": true},
  "answers": [
    {"id": "a", "question": "Q?", "cues": ["tell me", "walk / through"], "unknown": 1,
     "beats": [{"text": "B0", "keys": ["k0", "k1"], "note": null}, {"text": "B1", "keys": []}]},
    {"id": "b", "question": "Qb", "cues": [], "beats": []}
  ]
})";

} // namespace

TEST(BankCodec, DecodesEveryFieldAndIgnoresUnknownKeys) {
    const BankDecodeResult result = decodeBank(kValid);
    ASSERT_TRUE(result.bank) << result.error.toStdString();
    AnswerBank expected;
    expected.title = QStringLiteral("Acme onsite");
    // Each answer is written as {id, question, cues, beats} and each beat as {text, keys}.
    expected.answers = {
        {"a", "Q?", {"tell me", "walk / through"}, {{"B0", {"k0", "k1"}}, {"B1", {}}}},
        {"b", "Qb", {}, {}},
    };
    EXPECT_EQ(*result.bank, expected);
}

TEST(BankCodec, KeepsTextExactlyAsWritten) {
    const auto result = decodeBank(
        R"({"answers":[{"id":" A ","question":"  Über?","cues":["X","X"],"beats":[]}]})");
    ASSERT_TRUE(result.bank);
    EXPECT_EQ(result.bank->answers[0].id, QStringLiteral(" A "));
    EXPECT_EQ(result.bank->answers[0].question, QStringLiteral("  Über?"));
    // Neither the surrounding spaces nor the repeated cue are trimmed or merged.
    EXPECT_EQ(result.bank->answers[0].cues, (QList<QString>{"X", "X"})); // no de-duplication
}

TEST(BankCodec, NullOrMissingTitleMeansNone) {
    // The title is optional: both null and an absent key give an empty optional rather than an
    // empty string.
    for (const char* json : {R"({"answers":[],"title":null})", R"({"answers":[]})"}) {
        const auto result = decodeBank(json);
        ASSERT_TRUE(result.bank) << json;
        EXPECT_FALSE(result.bank->title.has_value()) << json;
    }
}

struct RejectCase {
    const char* name;
    const char* json;
    const char* error; // the place the message must name
};

// Lets googletest print a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const RejectCase& c, std::ostream* os) {
    *os << c.name;
}

class BankCodecRejects : public testing::TestWithParam<RejectCase> {};

// Only a substring is checked, so a message may say more as long as it contains the path, such as
// "answers[0].beats[1]".
TEST_P(BankCodecRejects, TheWholeFileWithAMessageNamingThePlace) {
    const auto result = decodeBank(GetParam().json);
    EXPECT_FALSE(result.bank);
    EXPECT_TRUE(result.error.contains(QLatin1String(GetParam().error)))
        << result.error.toStdString();
}

// The last argument turns each case's name into the test's name. Names must therefore be unique
// and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, BankCodecRejects,
    testing::Values(
        RejectCase{"NotJson", "{\"answers\": [", "not valid JSON"},
        RejectCase{"TopLevelArray", "[]", "top level"},
        RejectCase{"MissingAnswers", R"({"title":"x"})", "\"answers\" is missing"},
        RejectCase{"AnswersNull", R"({"answers":null})", "answers: expected an array, found null"},
        RejectCase{
            "BeatWithoutKeys",
            R"({"answers":[{"id":"a","question":"q","cues":[],"beats":[{"text":"t","keys":[]},{"text":"t"}]}]})",
            "answers[0].beats[1]: \"keys\" is missing"},
        RejectCase{"CueNotString",
                   R"({"answers":[{"id":"a","question":"q","cues":["x",3],"beats":[]}]})",
                   "answers[0].cues[1]: expected a string, found a number"},
        RejectCase{"IdNumber", R"({"answers":[{"id":7,"question":"q","cues":[],"beats":[]}]})",
                   "answers[0].id"},
        RejectCase{"QuestionNull",
                   R"({"answers":[{"id":"a","question":null,"cues":[],"beats":[]}]})",
                   "answers[0].question: expected a string, found null"},
        RejectCase{"TitleWrongType", R"({"answers":[],"title":5})", "title: expected a string"},
        RejectCase{"AnswerNotObject", R"({"answers":["a"]})", "answers[0]: expected an object"},
        RejectCase{"InvalidUtf8", "{\"answers\":[],\"title\":\"\xff\xfe\"}", "not valid JSON"}),
    [](const testing::TestParamInfo<RejectCase>& c) { return std::string(c.param.name); });

// The title alone is kMaxBankFileBytes long, so with its JSON wrapper the file is strictly over
// the limit. The error must name that limit as "16 MiB".
TEST(BankCodec, OversizedFileIsUnreadableWithoutBeingReadWhole) {
    test::TempHome home;
    QByteArray huge = R"({"answers":[],"title":")";
    huge.append(QByteArray(kMaxBankFileBytes, 'x'));
    huge.append("\"}");
    test::writeFile(home.file("huge.json"), huge);
    const auto result = readBankFile(home.file("huge.json"));
    EXPECT_FALSE(result.bank);
    EXPECT_TRUE(result.error.contains(QLatin1String("larger than 16 MiB")));
}

// The error text has to carry the path that failed to open.
TEST(BankCodec, MissingFileNamesThePath) {
    const auto result = readBankFile(QStringLiteral("/nonexistent/bank.json"));
    EXPECT_FALSE(result.bank);
    EXPECT_TRUE(result.error.contains(QLatin1String("/nonexistent/bank.json")));
}
