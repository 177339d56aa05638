/*
 * Checks BankLint::lint, which turns a list of answers into issues with a severity, an answer id
 * and a message. Small builders make answers that break exactly one rule. issuesText flattens
 * issues into lines so that a failure shows a readable diff and the order of the issues. The tests
 * pin the messages to the character, the way cues and keys are compared across answers, and the
 * sort by severity, then answer id, then rule order.
 */
#include "bank/BankLint.h"
#include "bank/BankCodec.h"

#include <gtest/gtest.h>

using namespace quillet;
using Issue = BankLint::Issue;
using Severity = BankLint::Issue::Severity;

namespace {

// The question is derived from the id, so two answers with different ids never share a question.
Answer answer(const QString& id, QList<QString> cues, QList<Beat> beats) {
    return {id, "Question " + id + "?", std::move(cues), std::move(beats)};
}

// The default key keeps a beat from raising the "no keys" error, so a case only triggers the rule
// it aims at.
Beat beat(const QString& text, QList<QString> keys = {"keyword"}) {
    return {text, std::move(keys)};
}

// Each text has two words ("point 0"), which stays under the 8-word limit, so only the beat count
// matters.
QList<Beat> beats(int count) {
    QList<Beat> out;
    for (int i = 0; i < count; ++i)
        out.append(beat("point " + QString::number(i)));
    return out;
}

// One line per issue, so the comparison checks order as well as content.
QString issuesText(const QList<Issue>& issues) {
    QString out;
    for (const Issue& i : issues)
        out += BankLint::severityName(i.severity) + " | " + i.answerID + " | " + i.message + "\n";
    return out;
}

} // namespace

// An empty bank has no answer to blame, so "—" stands in as the answer id.
TEST(BankLint, EmptyBankIsOneErrorAndNothingElse) {
    EXPECT_EQ(BankLint::lint({}), QList<Issue>({{Severity::error, "—", "Bank is empty."}}));
}

// One answer at a time: the rules that fire, with their messages to the character.
TEST(BankLint, EachRuleOnOneAnswer) {
    // Each expected list is in the order lint returns, with errors before warnings. Within the
    // word-count cases, runs of spaces and the spaces at either end add no word. Tabs are no
    // separator at all, so "1\t2…9 10" counts as two words. By these cases punctuation does not
    // count toward a key's length, since "SQL!" is short, and a key with a space in it is never
    // short.
    const struct {
        const char* name;
        Answer answer;
        QList<Issue> expected;
    } cases[] = {
        {"no cues and no beats: the error sorts first",
         answer("a", {}, {}),
         {{Severity::error, "a", "No beats — an empty card."},
          {Severity::warning, "a",
           "No cues — this card can never surface by voice, picker only."}}},
        {"six beats are fine", answer("a", {"cue"}, beats(6)), {}},
        {"seven beats",
         answer("a", {"cue"}, beats(7)),
         {{Severity::warning, "a", "7 beats — more than the fixed card shows without scrolling."}}},
        {"a beat without keys",
         answer("a", {"cue"}, {beat("Say it", {})}),
         {{Severity::error, "a", "Beat “Say it” has no keys — it can never tick."}}},
        {"eight words are fine; double spaces separate no extra word",
         answer("a", {"cue"}, {beat("one two three four five six seven eight"), beat("one  two")}),
         {}},
        {"tabs do not separate words",
         answer("a", {"cue"}, {beat("1\t2\t3\t4\t5\t6\t7\t8\t9 10")}),
         {}},
        {"nine words",
         answer("a", {"cue"}, {beat(" one two three four five six seven eight nine ")}),
         {{Severity::warning, "a",
           "Beat “ one two three four five six seven eight nine ” is over 8 words — readable "
           "aloud means it will be read aloud."}}},
        {"short keys are quoted as written; two words are not short",
         answer("a", {"cue"}, {beat("b", {"SQL!", "sql db", "!!", "x\u0302ab", "x\u0302abc"})}),
         {{Severity::warning, "a",
           "Key “SQL!” is very short — prefix matching over-ticks (a 3-letter key hits every word "
           "starting with it)."},
          {Severity::warning, "a",
           "Key “!!” is very short — prefix matching over-ticks (a 3-letter key hits every word "
           "starting with it)."},
          // Four UTF-16 units, three characters: the accent belongs to its letter.
          {Severity::warning, "a",
           "Key “x\u0302ab” is very short — prefix matching over-ticks (a 3-letter key hits every "
           "word starting with it)."}}},
        {"a common word alone as a cue; a rare one is fine",
         answer("a", {"Team", "kubernetes", "team size"}, beats(1)),
         {{Severity::warning, "a",
           "Cue “Team” is a common word — it brings the card up whenever it is said; add the "
           "words around it."}}},
        {"a cue of nothing but words every question has",
         answer("a", {"is your", "your greatest weakness"}, beats(1)),
         {{Severity::warning, "a",
           "Cue “is your” holds only words every question has — it tells no question apart."}}},
        {"a cue or key repeated within one answer is no conflict",
         answer("a", {"Tell me", "tell me!"}, {beat("b", {"kafka"}), beat("c", {"Kafka"})}),
         {}},
    };
    // Each answer is linted alone in a bank of one, so the cross-answer rules cannot fire.
    for (const auto& c : cases)
        EXPECT_EQ(issuesText(BankLint::lint({c.answer})), issuesText(c.expected)) << c.name;
}

// The prefix check ignores case: "System design interview" is reported under "design", the owner
// of the shorter cue.
TEST(BankLint, ACueThatStartsAnotherAnswersCueIsNamed) {
    const QList<Answer> bank = {
        answer("design", {"system design"}, {beat("b", {"scaling"})}),
        answer("interview", {"System design interview", "system designer"},
               {beat("b", {"whiteboard"})}),
        answer("size1", {"team size 1"}, {beat("b", {"alone"})}),
        answer("size15", {"team size 15", "system designs"}, {beat("b", {"squad"})}),
    };
    // "system designer" and "team size 15" do not continue a cue's last word by an
    // inflection, so they bring no other card; "system designs" does.
    EXPECT_EQ(issuesText(BankLint::lint(bank)),
              issuesText({{Severity::warning, "design",
                           "Cue “system design” starts “System design interview” of “interview” "
                           "— saying the longer one counts for both answers."},
                          {Severity::warning, "design",
                           "Cue “system design” starts “system designs” of “size15” — saying "
                           "the longer one counts for both answers."}}));
}

// "Why us?", "why us" and "WHY  US" all match once case, punctuation and runs of spaces are set
// aside. Since "b" comes first in the bank it owns the cue, and the other two are warned. Shared
// keys come last as info, with the owning ids sorted and joined as "a, b".
TEST(BankLint, SharedCuesNameTheFirstOwnerAndSharedKeysListTheAnswers) {
    const QList<Answer> bank = {
        answer("b", {"Why us?"}, {beat("x", {"Kafka", "??"})}),
        answer("a", {"why us"}, {beat("y", {"kafka", "..."})}),
        answer("c", {"WHY  US"}, {beat("z", {"postgres"})}),
    };
    const QString shortKey = " is very short — prefix matching over-ticks (a 3-letter key hits "
                             "every word starting with it).";
    EXPECT_EQ(
        issuesText(BankLint::lint(bank)),
        issuesText({
            {Severity::warning, "a", "Key “...”" + shortKey},
            {Severity::warning, "a",
             "Cue “why us” also belongs to “b” — the tie-break is arbitrary."},
            {Severity::warning, "b", "Key “??”" + shortKey},
            {Severity::warning, "c",
             "Cue “WHY  US” also belongs to “b” — the tie-break is arbitrary."},
            // Keys made only of punctuation share the empty key.
            {Severity::info, "a, b", "Key “” appears on multiple answers — fine, but know it."},
            {Severity::info, "a, b",
             "Key “kafka” appears on multiple answers — fine, but know it."},
        }));
}

// Errors sort before warnings. Among the warnings, "A" comes before "b", so the ids are compared
// case-sensitively with uppercase first. Within "b" the issues keep rule order: cues, then beat
// length, then keys.
TEST(BankLint, SortsBySeverityThenAnswerIdAndKeepsRuleOrderWithinAnAnswer) {
    const QList<Answer> bank = {
        answer("b", {}, {beat("one two three four five six seven eight nine", {"ab"})}),
        answer("a", {"cue"}, {beat("fine", {})}),
        answer("A", {}, beats(1)),
    };
    const QList<Issue> issues = BankLint::lint(bank);
    QStringList order;
    for (const Issue& i : issues)
        order.append(BankLint::severityName(i.severity) + " " + i.answerID + " " +
                     i.message.left(8));
    EXPECT_EQ(order, QStringList({"error a Beat “fi", "warning A No cues ", "warning b No cues ",
                                  "warning b Beat “on", "warning b Key “ab”"}));
}

// The id and the message are joined with no separator.
TEST(BankLint, IssueIdentityIsAnswerIdThenMessage) {
    const Issue issue{Severity::info, "a, b",
                      "Key “x” appears on multiple answers — fine, but know it."};
    EXPECT_EQ(issue.identity(), "a, bKey “x” appears on multiple answers — fine, but know it.");
}

// The bank shipped with the program is every user's first example of a good bank.
TEST(BankLint, TheShippedBankIsClean) {
    // QUILLET_SHIPPED_BANK is a path given at build time. The test fails if the file won't decode,
    // holds no answers, or yields any issue at all.
    const BankDecodeResult shipped = readBankFile(QStringLiteral(QUILLET_SHIPPED_BANK));
    ASSERT_TRUE(shipped.bank) << shipped.error.toStdString();
    EXPECT_FALSE(shipped.bank->answers.isEmpty());
    EXPECT_EQ(issuesText(BankLint::lint(shipped.bank->answers)), QString());
}
