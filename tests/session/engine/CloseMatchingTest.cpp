#include "session/engine/CloseMatching.h"
#include "session/engine/ParaphraseGuess.h"
#include "session/engine/TextMatching.h"

#include <gtest/gtest.h>

using namespace quillet;

namespace {

Answer answer(const QString& id, QList<QString> cues, const QString& question = {}) {
    return Answer{id, question.isEmpty() ? "Question " + id : question, std::move(cues), {}};
}

// The id of the answer the close test picks for `text`, or "" for none.
QString closeMatch(const QList<Answer>& answers, const QString& text) {
    const qsizetype index = CloseMatcher(answers).bestMatch(text);
    return index < 0 ? QString() : answers.at(index).id;
}

} // namespace

TEST(CloseMatching, EachVariantKindMatchesAndNearMissesDoNot) {
    const QList<Answer> bank = {
        answer("deadline", {"missed a deadline"}),
        answer("coworker", {"conflict with a coworker"}),
        answer("codereview", {"code review"}),
        answer("mentor", {"mentored a junior"}),
        answer("plan", {"see yourself in five years"}),
        answer("leaving", {"why are you leaving"}),
        answer("weakness", {"greatest weakness"}),
        answer("outage", {"site went down"}),
    };
    const struct {
        QString text;
        QString expected; // "" for no card
    } cases[] = {
        // article or possessive swapped, or left out
        {"Tell me about the time you missed the deadline", "deadline"},
        {"when you missed your deadline", "deadline"},
        {"you missed deadline once", "deadline"},
        // singular and plural, tense
        {"have you ever missed deadlines", "deadline"},
        {"do you miss a deadline often", "deadline"},
        {"are you missing a deadline", "deadline"},
        {"our greatest weaknesses", "weakness"},
        {"the site goes down", "outage"},
        // a compound written apart, hyphenated or together, on either side
        {"a conflict with a co-worker", "coworker"},
        {"conflicts with co workers", "coworker"},
        {"how do you do codereviews", "codereview"},
        {"code-reviews", "codereview"},
        // a filler inside
        {"where do you see yourself in, um, five years", "plan"},
        {"uh mentored uh a junior", "mentor"},
        // contractions
        {"why're you leaving", "leaving"},
        {"why did you leave", "leaving"},
        // numbers as digits or words
        {"see yourself in 5 years", "plan"},
        // what must not match: word order changed, a missing content word, a cue word only
        // as the start or the middle of another word, words apart by another word
        {"a deadline you missed", ""},
        {"you missed the last train", ""},
        {"conflict with a manager", ""},
        {"our greatest strength", ""},
        {"missed a deadlines", "deadline"},
        {"dismissed a deadline", ""},
        {"coderev", ""},
        {"mentored the new junior", ""},
        {"see yourself in fifty years", ""},
        {"see yourself in five", ""},
        // look-alikes whose derivational stems were once the same
        {"the deadline you dismissed", ""},
        {"a conflict with a coworking space", ""},
        // no cue across a sentence end
        {"Have you ever missed. The deadline, I mean.", ""},
        {"", ""},
        {"the um a", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(closeMatch(bank, c.text), c.expected) << c.text.toStdString();
}

TEST(CloseMatching, MostCuesWinThenBankOrderAndEmptyCuesNeverMatch) {
    const QList<Answer> bank = {
        answer("first", {"led a team"}),
        answer("second", {"led teams", "the project you led"}),
        answer("blank", {"the", "!!!"}),
    };
    EXPECT_EQ(closeMatch(bank, "you led the team"), "first"); // one cue each: bank order
    EXPECT_EQ(closeMatch(bank, "the project you led, you led teams"), "second");
    EXPECT_EQ(closeMatch(bank, "the"), "");
    EXPECT_EQ(closeMatch({}, "led a team"), "");
}

TEST(ParaphraseGuess, NamesTheAnswerSharingTheRarestWordsAndStaysSilentOnATie) {
    const QList<Answer> bank = {
        answer("salary", {"salary expectations"}, "What are your compensation expectations?"),
        answer("leaving", {"why are you leaving"}, "Why do you want to leave your employer?"),
        answer("team", {"ideal team"}, "What is your ideal team?"),
    };
    const ParaphraseGuesser guesser(bank, {0.9, 0.5, 1});
    EXPECT_EQ(guesser.guess(u"What compensation are you hoping for?"), 0);
    EXPECT_EQ(guesser.guess(u"what made you move on from your employer"), 1);
    EXPECT_EQ(guesser.guess(u"Can you hear me?"), -1);
    EXPECT_EQ(guesser.guess(u""), -1);
    // Shared equally with two answers: no guess.
    EXPECT_EQ(guesser.guess(u"the employer compensation"), -1);
    EXPECT_EQ(ParaphraseGuesser({}, {0.9, 0.5, 1}).guess(u"compensation"), -1);
    // Asked to share two words, one is not enough.
    EXPECT_EQ(ParaphraseGuesser(bank, {0.9, 0.5, 2}).guess(u"compensation hoped for"), -1);
    EXPECT_EQ(ParaphraseGuesser(bank, {0.9, 0.5, 2}).guess(u"compensation expectation"), 0);
}

// The engine's indexed exact test gives bestMatch's answer, including its edge cases: cues
// listed twice, cues of nothing, a last word that begins a longer word, ties by bank order.
TEST(ExactMatcher, AgreesWithBestMatch) {
    const QList<Answer> bank = {
        answer("a", {"tell me about yourself", "walk me through"}),
        answer("b", {"yourself", "yourself"}),
        answer("lead", {"lead", "!!!", ".NET"}),
        answer("broke", {"broke in prod", "time you handled"}),
        answer("greek", {"ΟΔΟΣ", "café"}),
    };
    const QString lines[] = {
        "Tell me about yourself.",
        "walk me through your background, tell me about yourself",
        "I led the leadership program",
        "we built a network",
        "something broke in production",
        "rod production",
        "Tell me about a time you handled a production outage",
        "οδος cafe\u0301s",
        "",
        "!!!",
        "yourselves yourself",
    };
    const ExactMatcher matcher(bank);
    for (const QString& line : lines) {
        const Answer* expected = bestMatch(line, bank);
        const qsizetype got = matcher.bestMatch(line);
        EXPECT_EQ(got < 0 ? QString() : bank.at(got).id, expected ? expected->id : QString())
            << line.toStdString();
    }
    EXPECT_EQ(ExactMatcher(QList<Answer>{}).bestMatch(u"anything"), -1);
}
