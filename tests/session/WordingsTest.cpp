// Questions asked in other words than the bank's cues: close wordings that bring up their card,
// the guess the no-match hint names, and the wordings learned from picks by hand.
#include "bank/BankCodec.h"
#include "records/Debrief.h"
#include "session/SessionHarness.h"

#include <QFile>
#include <QSignalSpy>

#include <algorithm>

#include <gtest/gtest.h>

using namespace quillet;
using quillet::test::answer;
using quillet::test::SessionHarness;

namespace {

AnswerBank deadlineBank() {
    AnswerBank bank;
    bank.answers = {
        answer("deadline", {"missed a deadline"}, {{"late"}}),
        answer("the-deadline", {"the deadline is"}),
        answer("salary", {"salary expectations"}),
    };
    return bank;
}

QList<QJsonObject> ofKind(SessionHarness& h, const QString& kind) {
    QList<QJsonObject> out;
    for (const QJsonObject& r : h.records())
        if (r.value("kind").toString() == kind)
            out.append(r);
    return out;
}

// The corpus of the card-accuracy benchmark: its bank and its lines of one category.
AnswerBank corpusBank() {
    const BankDecodeResult decoded =
        readBankFile(QStringLiteral(QUILLET_CARD_CORPUS) + QStringLiteral("/bank.json"));
    EXPECT_TRUE(decoded.bank) << decoded.error.toStdString();
    return decoded.bank.value_or(AnswerBank{});
}
// Lines of the corpus's tuning part, on which the guess's thresholds were chosen.
QStringList corpusLines(const QString& category) {
    QFile file(QStringLiteral(QUILLET_CARD_CORPUS) + QStringLiteral("/lines.txt"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    QStringList out;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QStringList fields = QString::fromUtf8(raw).split(QStringLiteral(" | "));
        if (fields.size() == 4 && fields[0] == "tune" && fields[1] == category)
            out << fields[3];
    }
    return out;
}

} // namespace

TEST(CloseWordings, ACloseWordingSurfacesItsCardMarkedCloseAndAnExactCueStillWins) {
    SessionHarness h(deadlineBank());
    h.controller.ingest(Speaker::them, "Tell me about the time you missed the deadline.");
    ASSERT_TRUE(h.controller.activeAnswer());
    EXPECT_EQ(h.controller.activeAnswer()->id, "deadline");
    EXPECT_FALSE(h.controller.noMatchHint());
    EXPECT_TRUE(h.controller.themWindow().segments.isEmpty());
    const QList<QJsonObject> cards = ofKind(h, "card");
    ASSERT_EQ(cards.size(), 1);
    EXPECT_EQ(cards[0].value("via").toString(), "close");
    EXPECT_EQ(ofKind(h, "line").last().value("answer").toString(), "deadline");

    // "the deadline is" matches exactly; "missed a deadline", earlier in the bank, only
    // closely: the exact test decides and the close one is never asked.
    h.controller.dismissCard();
    h.controller.ingest(Speaker::them,
                        "You missed the deadline, and the deadline is what matters, right?");
    ASSERT_TRUE(h.controller.activeAnswer());
    EXPECT_EQ(h.controller.activeAnswer()->id, "the-deadline");
    EXPECT_EQ(ofKind(h, "card").last().value("via").toString(), "cue");

    // An early look at words still being spoken uses both tests too.
    h.controller.dismissCard();
    EXPECT_TRUE(h.controller.engine().lookAt("have you ever missed deadlines"));
    EXPECT_EQ(h.controller.activeAnswer()->id, "deadline");
    EXPECT_EQ(ofKind(h, "card").last().value("via").toString(), "close");
}

TEST(CloseWordings, SwitchedOffOnlyExactCuesCountAndNothingIsGuessed) {
    SessionHarness h(corpusBank(), QJsonObject{{"closeMatching", false}});
    EXPECT_FALSE(h.controller.closeMatching());
    h.controller.ingest(Speaker::them, "Tell me about the time you missed the deadline.");
    EXPECT_FALSE(h.controller.activeAnswer());
    h.controller.ingest(Speaker::them, "What compensation are you hoping for?");
    EXPECT_TRUE(h.controller.noMatchHint());
    EXPECT_FALSE(h.controller.matchGuess());

    h.controller.setCloseMatching(true);
    EXPECT_EQ(h.preferences.values.value("closeMatching"), QJsonValue(true));
    h.controller.ingest(Speaker::them, "Have you ever missed deadlines?");
    ASSERT_TRUE(h.controller.activeAnswer());
    EXPECT_EQ(h.controller.activeAnswer()->id, "missed-deadline");

    SessionHarness fresh(AnswerBank{});
    EXPECT_TRUE(fresh.controller.closeMatching()); // the default, and no key written for it
    EXPECT_FALSE(fresh.preferences.values.contains("closeMatching"));
}

TEST(MatchGuess, AParaphraseIsGuessedUntilTheHintEndsAndSmallTalkNeverIs) {
    AnswerBank bank = corpusBank();
    Answer& salary = *std::find_if(bank.answers.begin(), bank.answers.end(),
                                   [](const Answer& a) { return a.id == "salary"; });
    salary.question = "What are your compensation expectations?";
    SessionHarness h(bank);
    QSignalSpy guesses(&h.controller, &SessionViewModel::matchGuessChanged);
    h.controller.ingest(Speaker::them, "What compensation expectations do you have for this role?");
    EXPECT_FALSE(h.controller.activeAnswer()); // a guess never brings up a card
    EXPECT_TRUE(h.controller.noMatchHint());
    ASSERT_TRUE(h.controller.matchGuess());
    EXPECT_EQ(h.controller.matchGuessID(), "salary");
    EXPECT_EQ(guesses.count(), 1);
    EXPECT_TRUE(ofKind(h, "card").isEmpty());
    h.scheduler.advance(8);
    EXPECT_FALSE(h.controller.noMatchHint());
    EXPECT_FALSE(h.controller.matchGuess());

    // One shared word, however rare, is no guess: "compensation" alone.
    h.controller.engine().replaceBank(h.controller.bank(), false); // a fresh window
    h.controller.ingest(Speaker::them, "Compensation is handled by the recruiter.");
    EXPECT_FALSE(h.controller.matchGuess());

    // Every line of the corpus's tuning part that must bring nothing: small talk, and the
    // interviewer's statements, split cues, longer words and look-alikes carrying a cue's words.
    QStringList nothing;
    for (const char* category : {"small", "statement", "split", "longer", "lookalike", "single"})
        nothing << corpusLines(QString::fromLatin1(category));
    ASSERT_FALSE(nothing.isEmpty()); // the corpus was read
    for (const QString& line : std::as_const(nothing)) {
        h.controller.engine().replaceBank(h.controller.bank(), false); // a fresh window
        h.controller.ingest(Speaker::them, line);
        EXPECT_FALSE(h.controller.activeAnswer()) << line.toStdString();
        EXPECT_FALSE(h.controller.matchGuess())
            << line.toStdString() << " guessed as " << h.controller.matchGuessID().toStdString();
    }
}

TEST(MissedWordings, APickByHandWithinThirtySecondsOfAnUnmatchedLineIsLogged) {
    SessionHarness h(corpusBank());
    const Answer salary = *h.controller.bank().find("salary");
    h.controller.ingest(Speaker::them, "So what compensation are you hoping for?");
    h.scheduler.advance(30);
    h.controller.surface(salary, "manual");
    QList<QJsonObject> missed = ofKind(h, "missed");
    ASSERT_EQ(missed.size(), 1);
    EXPECT_EQ(missed[0].value("text").toString(), "So what compensation are you hoping for?");
    EXPECT_EQ(missed[0].value("answer").toString(), "salary");
    h.controller.surface(salary, "manual"); // the line is answered once
    EXPECT_EQ(ofKind(h, "missed").size(), 1);

    // Too late, after a card came up by itself, or a rehearsal: not a missed wording.
    h.controller.ingest(Speaker::them, "Can you hear me?");
    h.scheduler.advance(30.5);
    h.controller.surface(salary, "manual");
    h.controller.ingest(Speaker::them, "What number are you after?");
    h.controller.ingest(Speaker::them, "What are your salary expectations?");
    h.controller.surface(salary, "manual");
    h.controller.ingest(Speaker::them, "Let me share my screen.");
    h.controller.startRehearsal(salary, false);
    EXPECT_EQ(ofKind(h, "missed").size(), 1);

    // The debrief lists it with the cue it could become.
    h.log.flush();
    const Debrief::SessionData data = Debrief::summarize(Debrief::readRecords(h.log.fileURL()));
    ASSERT_EQ(data.missed.size(), 1);
    const QString report = QString::fromUtf8(
        Debrief::reportDocument("session", data, h.controller.bank().answers, {}));
    EXPECT_TRUE(report.contains("<h2>Asked in words your cues missed</h2><div class=q>So what "
                                "compensation are you hoping for?<span class=badge>Salary "
                                "expectations</span><br><span class=dim>could become the cue "
                                "\u201ccompensation are you hoping\u201d</span></div>"))
        << report.toStdString();
}
