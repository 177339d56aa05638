/*
 * Tests SessionEngine through EngineHarness on three points: whether a cue brings up its card only
 * when the interviewer's line asks, how timed pieces of a line join in the interviewer window, and
 * what is logged when a guess is accepted by hand. askingBank provides five cards. activeID and
 * guessID turn the engine's optional results into an id or an empty string, so table rows can
 * expect "". heard builds spans timed from the harness start for the tests that use the gate's
 * timing.
 */
#include "session/engine/EngineHarness.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace quillet;
using namespace quillet::test;

namespace {

AnswerBank askingBank() {
    AnswerBank bank;
    bank.answers = {
        answer("start", {"could you start", "start date"}),
        answer("goals", {"long term goals"}),
        answer("review", {"code review"}),
        answer("deadline", {"missed a deadline"}),
        answer("salary", {"salary expectations"}),
    };
    // The salary card's question differs from its cue, so a paraphrase of the question can yield a
    // guess without matching the cue.
    bank.answers[4].question = "What are your compensation expectations?";
    return bank;
}

QString activeID(const SessionEngine& engine) {
    return engine.activeAnswer() ? engine.activeAnswer()->id : QString();
}
QString guessID(const SessionEngine& engine) {
    return engine.matchGuess() ? engine.matchGuess()->id : QString();
}

// A line heard from `start` seconds after the harness's start, lasting `seconds`.
SpeechSpan heard(const EngineHarness& h, double start, double seconds) {
    // Seconds become milliseconds after h.start: heard(h, 3.0, 0.8) starts 3000 ms in and lasts
    // 0.8 seconds.
    return {h.start.addMSecs(qint64(start * 1000)), seconds};
}

} // namespace

TEST(CardsOnlyWhenAsked, AStatementCarryingACueBringsNoCardAndAQuestionDoes) {
    const struct {
        const char* line;
        QString card;  // "" for none
        QString guess; // "" for none
    } cases[] = {
        {"We'll send the offer with your start date.", "", ""},
        {"When could you start?", "start", ""},
        {"when could you start", "start", ""},
        {"Your start date?", "start", ""},
        // across a sentence end, in the exact and the close test, no cue matches
        {"We plan for the long term. Goals are set each quarter.", "", ""},
        {"We plan for the long term. Goals, what are yours?", "", ""},
        {"We write a lot of code. Reviews, how do you do them?", "", ""},
        // a cue in a sentence that tells, in a line that asks: a guess, not a card
        {"Code review is big here. How do you feel about that?", "", "review"},
        // the close test asks the same
        {"You missed the deadline, I heard.", "", ""},
        {"Have you ever missed the deadline?", "deadline", ""},
    };
    // Each row gets a fresh harness, so no card or window from an earlier row carries over.
    for (const auto& c : cases) {
        EngineHarness h(askingBank());
        h.engine.ingest(Speaker::them, QString::fromUtf8(c.line));
        EXPECT_EQ(activeID(h.engine), c.card) << c.line;
        EXPECT_EQ(guessID(h.engine), c.guess) << c.line;
        // One card record is logged only for rows that expect a card.
        EXPECT_EQ(h.kinds().count("card"), c.card.isEmpty() ? 0 : 1) << c.line;
    }
}

TEST(CardsOnlyWhenAsked, SwitchedOffACueBringsItsCardWhereverItIsSaid) {
    EngineHarness h(askingBank());
    QSignalSpy changed(&h.engine, &SessionEngine::cardsOnlyWhenAskedChanged);
    // Switching the setting off emits its change signal exactly once.
    h.engine.setCardsOnlyWhenAsked(false);
    EXPECT_EQ(changed.count(), 1);
    h.engine.ingest(Speaker::them, "We'll send the offer with your start date.");
    EXPECT_EQ(activeID(h.engine), "start");
    // Sentence ends still part a cue.
    h.engine.dismissCard();
    // Replacing the bank gives a fresh window, so the earlier line cannot join the next one.
    h.engine.replaceBank(askingBank(), false);
    h.engine.ingest(Speaker::them, "We plan for the long term. Goals are set each quarter.");
    EXPECT_EQ(activeID(h.engine), "");
}

TEST(CardsOnlyWhenAsked, AnEarlyLookAsksTheSameOfTheWordsSoFar) {
    EngineHarness h(askingBank());
    // lookAt returns false when the words so far bring up no card.
    EXPECT_FALSE(h.engine.lookAt("We'll send the offer with your start date"));
    EXPECT_TRUE(h.engine.lookAt("So when could you start"));
    EXPECT_EQ(activeID(h.engine), "start");
}

TEST(InterviewerWindow, APauseSplitQuestionMatchesAndAnOldLineDoesNot) {
    {
        EngineHarness h(askingBank());
        h.engine.ingest(Speaker::them, "Tell me about a time you missed.", heard(h, 0, 1.6));
        h.scheduler.advance(2);
        // The first piece ends at 1.6 seconds and this one starts at 3.0, a 1.4-second gap, and
        // the joined line brings up the card.
        h.engine.ingest(Speaker::them, "A deadline, I mean.", heard(h, 3.0, 0.8));
        EXPECT_EQ(activeID(h.engine), "deadline");
    }
    {
        EngineHarness h(askingBank());
        h.engine.ingest(Speaker::them, "Tell me about a time you missed.", heard(h, 0, 1.6));
        h.scheduler.advance(60);
        // Sixty seconds on, the old piece is dropped: the window holds only the new line, and no
        // card comes up.
        h.engine.ingest(Speaker::them, "a deadline dinner, never mind", heard(h, 61.6, 1.2));
        EXPECT_EQ(activeID(h.engine), "");
        EXPECT_EQ(h.engine.themWindow().segments, QList<QString>{"a deadline dinner, never mind"});
    }
    {
        // A statement, then moments later a question of its own, unpunctuated as PocketSphinx
        // writes them: the window joins them, but the statement's cue was judged when it was
        // said and brings no card now.
        EngineHarness h(askingBank());
        h.engine.ingest(Speaker::them, "we plan for the long term goals there", heard(h, 0, 2));
        h.scheduler.advance(3);
        h.engine.ingest(Speaker::them, "how soon could you join", heard(h, 3, 1.2));
        EXPECT_EQ(activeID(h.engine), "");
        // No card record is logged either.
        EXPECT_EQ(h.kinds().count("card"), 0);
    }
    {
        // Typed or scripted lines, without the gate's timing: taken as just said.
        EngineHarness h(askingBank());
        h.engine.ingest(Speaker::them, "Tell me about a time you missed.");
        h.scheduler.advance(1.5);
        // Lines without spans are timed when ingested, here 1.5 seconds apart, and they still
        // join.
        h.engine.ingest(Speaker::them, "A deadline?");
        EXPECT_EQ(activeID(h.engine), "deadline");
    }
}

TEST(InterviewerWindow, ALineThatBroughtAGuessLendsItToNoLaterLine) {
    EngineHarness h(askingBank());
    h.engine.ingest(Speaker::them, "What compensation expectations do you have?", heard(h, 0, 2));
    EXPECT_EQ(guessID(h.engine), "salary");
    // The later line clears the guess, and the window keeps only that line.
    h.engine.ingest(Speaker::them, "And how soon could you join?", heard(h, 3, 1.5));
    EXPECT_EQ(guessID(h.engine), "");
    EXPECT_EQ(activeID(h.engine), "");
    EXPECT_EQ(h.engine.themWindow().segments, QList<QString>{"And how soon could you join?"});
}

TEST(MissedWordings, AnAcceptedGuessRecordsTheLineThatAskedForTheAnswerAccepted) {
    EngineHarness h(askingBank());
    h.engine.ingest(Speaker::them, "What compensation expectations do you have?", heard(h, 0, 2));
    h.scheduler.advance(1);
    h.engine.ingest(Speaker::them, "Take your time.", heard(h, 30, 1)); // asks nothing
    ASSERT_EQ(guessID(h.engine), "");
    // The guess was cleared by "Take your time", yet the missed record names the line that brought
    // the guess, not the latest one.
    h.engine.surface(askingBank().answers[4], "manual");
    QList<QJsonObject> missed;
    for (const QJsonObject& r : h.records())
        if (r.value("kind") == "missed")
            missed.append(r);
    ASSERT_EQ(missed.size(), 1);
    EXPECT_EQ(missed[0].value("text").toString(), "What compensation expectations do you have?");
    EXPECT_EQ(missed[0].value("answer").toString(), "salary");
}
