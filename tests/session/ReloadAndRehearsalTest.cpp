/*
 * Drives the controller of a SessionHarness through bank reloads, rehearsals and scripted
 * transcripts, all on virtual time. The reload tests write bank.json or shipped.json into the
 * temporary home and call reloadBank with or without keeping the card. They then check which card,
 * beat coverage and transcript windows survive. The rehearsal tests check what starting, ending,
 * dismissing and choosing another card leave behind. The MockTranscriptDriver tests check that a
 * second play drops the lines the first had not yet delivered, and that the demo script brings up
 * its card at exactly 0.5 seconds.
 */
#include "session/SessionHarness.h"
#include "session/engine/MockTranscriptDriver.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace quillet;
using quillet::test::answer;
using quillet::test::SessionHarness;

namespace {

// Wraps comma-joined answer objects in the bank's top-level "answers" array.
QByteArray bankFile(const QByteArray& answers) {
    return "{\"answers\":[" + answers + "]}";
}
// Card "a" with four beats keyed zero to three, so coverage can include index 3.
const QByteArray kFourBeats =
    R"({"id":"a","question":"q","cues":["alpha"],"beats":[{"text":"0","keys":["zero"]},{"text":"1","keys":["one"]},{"text":"2","keys":["two"]},{"text":"3","keys":["three"]}]})";
// Same id "a" with a new question and only beats 0 and 1, so a reload that keeps the card must
// drop index 3.
const QByteArray kTwoBeats =
    R"({"id":"a","question":"edited","cues":["alpha"],"beats":[{"text":"0","keys":["zero"]},{"text":"1","keys":["one"]}]})";
const QByteArray kOther = R"({"id":"b","question":"q","cues":["beta"],"beats":[]})";

} // namespace

TEST(ReloadBank, KeepsTheEditedActiveCardAndDropsCoveredIndicesBeyondIt) {
    SessionHarness h(std::nullopt);
    test::writeFile(h.home.file("bank.json"), bankFile(kFourBeats));
    // bank.json exists, so the first load, which keeps nothing, reports a synced origin.
    h.controller.reloadBank(false);
    ASSERT_TRUE(h.controller.bankOrigin().isSynced());
    // "alpha?" asks the cue and surfaces card "a", and the next line covers beats 0 and 3.
    h.controller.ingest(Speaker::them, "alpha?");
    h.controller.ingest(Speaker::me, "zero and three");
    h.controller.ingest(Speaker::them, "no match here");
    ASSERT_EQ(h.controller.covered(), (QSet<int>{0, 3}));

    test::writeFile(h.home.file("bank.json"), bankFile(kTwoBeats));
    // Keeping the card: its question is updated, coverage {0, 3} is trimmed to {0} because beat 3
    // no longer exists, and both transcript windows are emptied.
    h.controller.reloadBank(true);
    EXPECT_EQ(h.controller.activeAnswer()->question, "edited");
    EXPECT_EQ(h.controller.covered(), QSet<int>{0});
    EXPECT_TRUE(h.controller.themWindow().segments.isEmpty());
    EXPECT_TRUE(h.controller.meWindow().segments.isEmpty());

    test::writeFile(h.home.file("bank.json"), bankFile(kOther));
    h.controller.reloadBank(true); // the card's id is gone
    EXPECT_FALSE(h.controller.activeAnswer());
    EXPECT_TRUE(h.controller.covered().isEmpty());
    // When the card goes, its start time is cleared with it.
    EXPECT_FALSE(h.controller.answerStarted().isValid());
}

TEST(ReloadBank, WithoutPreservingClearsTheCardAndWithNoFilesTheBankIsEmpty) {
    SessionHarness h(std::nullopt);
    // The harness was given no bank, so before any reload the origin is empty.
    EXPECT_TRUE(h.controller.bankOrigin().isEmpty());
    test::writeFile(h.home.file("shipped.json"), bankFile(kOther));
    // Only shipped.json exists, so the loaded bank counts as bundled.
    h.controller.reloadBank(false);
    EXPECT_TRUE(h.controller.bankOrigin().isBundled());
    h.controller.ingest(Speaker::them, "beta?");
    ASSERT_TRUE(h.controller.activeAnswer());
    // Without keeping, the card is cleared even though its id is still in the bank.
    h.controller.reloadBank(false);
    EXPECT_FALSE(h.controller.activeAnswer());
}

TEST(Rehearsal, CoveringEveryBeatEndsItWithASummaryInsteadOfFolding) {
    AnswerBank bank;
    bank.answers = {answer("a", {}, {{"zero"}, {"one"}})};
    SessionHarness h(bank);
    // The first log record of the rehearsal has "via" set to "manual".
    h.controller.startRehearsal(std::nullopt, true);
    EXPECT_TRUE(h.controller.rehearsing());
    EXPECT_EQ(h.records().first()["via"], "manual");
    h.scheduler.advance(10);
    h.controller.ingest(Speaker::me, "zero and one");
    // 10 seconds before the covering line and 4 after it give the summary's duration of 14.0;
    // covering both beats ends the rehearsal with the nook still open.
    h.scheduler.advance(4);
    EXPECT_FALSE(h.controller.rehearsing());
    EXPECT_FALSE(h.controller.nookCollapsed());
    ASSERT_TRUE(h.controller.rehearsalSummary());
    EXPECT_EQ(h.controller.rehearsalSummary()->covered, (QSet<int>{0, 1}));
    EXPECT_DOUBLE_EQ(h.controller.rehearsalSummary()->duration, 14.0);
    // It also tried to listen, which this harness (no sound server) cannot.
    EXPECT_EQ(h.controller.status().kind, Status::Kind::failed);

    h.controller.endRehearsal(); // a second end keeps the first summary
    EXPECT_DOUBLE_EQ(h.controller.rehearsalSummary()->duration, 14.0);
    // Dismissing after the end clears both the summary and the card.
    h.controller.dismissCard();
    EXPECT_FALSE(h.controller.rehearsalSummary());
    EXPECT_FALSE(h.controller.activeAnswer());
}

TEST(Rehearsal, DismissingEndsWithoutASummaryAndAnEmptyBankDoesNothing) {
    SessionHarness empty(AnswerBank{});
    empty.controller.startRehearsal(std::nullopt, false);
    // With no answers, neither call starts anything or writes a log record.
    empty.controller.rehearseAnother(false);
    EXPECT_FALSE(empty.controller.rehearsing());
    EXPECT_TRUE(empty.kinds().isEmpty());

    AnswerBank bank;
    bank.answers = {answer("a", {})};
    SessionHarness h(bank);
    h.controller.startRehearsal(std::nullopt, false);
    // Dismissing mid-rehearsal ends it, and no summary is kept.
    h.controller.dismissCard();
    EXPECT_FALSE(h.controller.rehearsing());
    EXPECT_FALSE(h.controller.rehearsalSummary());
}

TEST(Rehearsal, AnotherNeverRepeatsTheLastCardUnlessItIsTheOnlyOne) {
    AnswerBank three;
    three.answers = {answer("a", {}), answer("b", {}), answer("c", {})};
    SessionHarness h(three);
    // The loop reads the last card from the summary when the rehearsal has ended, and otherwise
    // from the active card.
    h.controller.startRehearsal(three.answers[1], false);
    h.controller.endRehearsal();
    for (int i = 0; i < 50; ++i) {
        const QString last = h.controller.rehearsalSummary()
                                 ? h.controller.rehearsalSummary()->answer.id
                                 : h.controller.activeAnswer()->id;
        h.controller.rehearseAnother(false);
        EXPECT_NE(h.controller.activeAnswer()->id, last);
        // Ending on odd passes only checks "another" both after an ended rehearsal and during a
        // live one.
        if (i % 2)
            h.controller.endRehearsal();
    }

    AnswerBank one;
    one.answers = {answer("only", {})};
    SessionHarness solo(one);
    solo.controller.startRehearsal(std::nullopt, false);
    solo.controller.endRehearsal();
    // The only card is repeated, and rehearsing resumes.
    solo.controller.rehearseAnother(false);
    EXPECT_EQ(solo.controller.activeAnswer()->id, "only");
    EXPECT_TRUE(solo.controller.rehearsing());
}

TEST(MockTranscriptDriver, PlayingAgainCancelsWhatTheFirstPlayHadLeft) {
    SessionHarness h(AnswerBank{});
    MockTranscriptDriver driver(h.scheduler);
    // Lines are due at 1, 5 and 9 seconds, so after 6 seconds "first" and "second" are in and
    // "third" is still pending.
    const QList<MockTranscriptDriver::Line> script = {
        {Speaker::them, "first", 1.0}, {Speaker::me, "second", 5.0}, {Speaker::me, "third", 9.0}};
    driver.play(script, h.controller.engine());
    h.scheduler.advance(6);
    // The second play drops "third", and only "replay" is added.
    driver.play({{Speaker::them, "replay", 1.0}}, h.controller.engine());
    h.scheduler.runUntilIdle();
    QStringList texts;
    for (const auto& line : h.controller.lines())
        texts << line.text;
    EXPECT_EQ(texts, (QStringList{"first", "second", "replay"}));
}

TEST(MockTranscriptDriver, TheDemoSurfacesItsCardAtHalfASecondAndLeavesTwoPointsUnsaid) {
    SessionHarness h(std::nullopt);
    // Copies the product's shipped bank into shipped.json so the demo runs against the real cards.
    test::writeFile(h.home.file("shipped.json"),
                    test::readFile(QStringLiteral(QUILLET_SHIPPED_BANK)));
    h.controller.reloadBank(false);
    ASSERT_TRUE(h.controller.bankOrigin().isBundled());
    MockTranscriptDriver driver(h.scheduler);
    driver.play(demoScript(), h.controller.engine());
    // At 0.49 seconds there is no card; 0.01 seconds later, at 0.5 seconds, there is one.
    h.scheduler.advance(0.49);
    EXPECT_FALSE(h.controller.activeAnswer());
    h.scheduler.advance(0.01);
    ASSERT_TRUE(h.controller.activeAnswer());
    h.scheduler.runUntilIdle();
    EXPECT_EQ(h.controller.lines().size(), 6);
    EXPECT_EQ(h.controller.uncoveredCount(), 2);
    EXPECT_FALSE(h.controller.headphoneWarning());
    // The log holds one card record followed by the six line records.
    EXPECT_EQ(h.kinds(), (QStringList{"card", "line", "line", "line", "line", "line", "line"}));
}
