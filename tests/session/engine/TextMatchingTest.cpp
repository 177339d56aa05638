/*
 * Tests the text matching that the engine builds on: normalize lower-cases text and splits it into
 * single-spaced words; phraseMatches finds a cue in normalized text; bestMatch picks the answer
 * whose cues the text holds most often; RollingWindow keeps the last two raw lines; coveredBeats
 * marks the beats whose keys occur. Table tests print the failing input.
 */
#include "session/engine/TextMatching.h"
#include "session/engine/BeatCoverage.h"
#include "session/engine/RollingWindow.h"

#include <gtest/gtest.h>

using namespace quillet;

// The apostrophe splits "don't" into two words, and the full lower-case mapping turns "İ" into two
// code points, "i" plus a combining dot.
TEST(Normalize, LowerCasesKeepsLettersMarksNumbersAndSplitsOnEverythingElse) {
    const struct {
        QString in, out;
    } cases[] = {
        {"So, tell me about a time something BROKE — in production!",
         "so tell me about a time something broke in production"},
        {"don't", "don t"},
        {"  \t\n ", ""},
        {"!!!", ""},
        {".NET 2.0", "net 2 0"},
        {"Straße ÜBER", "straße über"},
        {QStringLiteral("İstanbul"), QStringLiteral("i\u0307stanbul")}, // full lower-case mapping
        {"Ⅻ ½ ٣", "ⅻ ½ ٣"},                                             // numbers of every kind
        {"naïve 🙂 café", "naïve café"},
        {QStringLiteral("cafe\u0301"),
         QStringLiteral("caf\u00e9")}, // composed: canonical equivalents compare equal
        {QStringLiteral("日本語テキスト、です"), QStringLiteral("日本語テキスト です")},
        {QString(QChar(0xD800)) + "ab" + QChar(0xDC00), "ab"}, // lone surrogates are not letters
        {QStringLiteral("a\U0001D400b"),
         QStringLiteral("a\U0001D400b")}, // letters beyond the BMP stay
        // Capital sigma ends a word as ς, also before word-inner punctuation or a mark; it
        // stays σ inside a word and alone.
        {"ΟΔΟΣ", "οδος"},
        {"ΟΔΟΣ, ΣΑΣ!", "οδος σας"},
        {"ΟΔΟΣ's", "οδοσ s"},
        {"ΟΔΟΣ'", "οδος"},
        {"ΟΔΟΣ\u0301x", "οδοσ\u0301x"},
        {"ΣΟΦΙΑ", "σοφια"},
        {"Σ", "σ"},
        {"1Σ", "1σ"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(normalize(c.in), c.out) << c.in.toStdString();
}

// The phrase is normalized too, so "Tell me, about" matches and ".NET" becomes "net", a prefix of
// "network". "rod" starts mid-word and fails, while "rolled back" needs adjacent words. An empty
// phrase, or "!!!", which normalizes to nothing, never matches.
TEST(PhraseMatches, AnchorsAtAWordStartAndLetsTheLastWordBeAPrefix) {
    const struct {
        const char* text;
        QString phrase;
        bool matches;
    } cases[] = {
        {"something broke in production", "broke in prod", true},
        {"something broke in production", "rod", false},
        {"broke in prod", "rod", false},
        {"i led the leadership program", "lead", true},
        {"i led the leadership program", "led the", true},
        {"we built a network", ".NET", true},
        {"anything", "!!!", false},
        {"i rolled it back first", "rolled back", false},
        {"we did a rollback", "rolled back", false},
        {"we did a rollback", "rollback", true},
        {"the migration assumed", "migrat", true},
        {"abc", "", false},
        {"", "a", false},
        {"tell me about yourself", "Tell me, about", true},
        {"η οδος του", "ΟΔΟΣ", true},
        {"ΟΔΟΣ ΤΟΥ", "οδος", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(phraseMatches(normalize(QString::fromUtf8(c.text)), c.phrase), c.matches)
            << c.text << " / " << c.phrase.toStdString();
}

TEST(PhraseMatches, ComparesByCanonicalEquivalence) {
    const QString decomposedText = normalize(QStringLiteral("Cafe\u0301 au lait"));
    EXPECT_TRUE(phraseMatches(decomposedText, QStringLiteral("café")));
    EXPECT_TRUE(phraseMatches(normalize(QStringLiteral("café")), QStringLiteral("cafe\u0301")));
    EXPECT_FALSE(
        phraseMatches(normalize(QStringLiteral("café")), QStringLiteral("cafe"))); // é is not e
    // "caf" matches as a prefix, but "cafe" does not: after composition é is one letter, not e
    // plus a mark.
    EXPECT_TRUE(phraseMatches(normalize(QStringLiteral("café")), QStringLiteral("caf")));
}

TEST(BestMatch, CountsCuesAndBreaksTiesByBankOrder) {
    const QList<Answer> answers = {
        {"A", "", {"tell me about yourself", "walk me through"}, {}},
        {"B", "", {"yourself"}, {}},
        {"C", "", {"!!!", "outage", "outage"}, {}},
    };
    const auto id = [&](const char* text) {
        const Answer* a = bestMatch(QString::fromUtf8(text), answers);
        return a ? a->id : QStringLiteral("none");
    };
    // The text holds A's cue and B's "yourself", one each, so A wins by bank order.
    EXPECT_EQ(id("Tell me about yourself."), "A");
    EXPECT_EQ(id("walk me through your background, tell me about yourself"), "A");
    // B has one hit and C has two, from "outage" listed twice.
    EXPECT_EQ(id("yourself and the outage"), "C"); // a cue listed twice counts twice
    EXPECT_EQ(id("nothing relevant"), "none");
    // "!!!" normalizes to nothing, so no cue can match it.
    EXPECT_EQ(id("!!!"), "none");
    EXPECT_EQ(bestMatch(u"tell me about yourself", {}), nullptr);
}

TEST(RollingWindow, KeepsTheLastTwoRawLines) {
    RollingWindow window;
    EXPECT_EQ(window.append("Tell me about a time"), "Tell me about a time");
    EXPECT_EQ(window.append("you handled it."), "Tell me about a time you handled it.");
    // The third line pushes out the first; lines are joined by a single space.
    EXPECT_EQ(window.append("Third"), "you handled it. Third");
    window.clear();
    EXPECT_EQ(window.append("fresh"), "fresh");
    EXPECT_EQ(window.capacity, 2);
}

TEST(CoveredBeats, AnyKeyCoversItsBeatAndKeylessBeatsNeverCount) {
    const QList<Beat> beats = {
        {"rollback", {"rolled back", "rollback"}},
        {"none", {}},
        {"punct", {"?!"}},
        {"migration", {"migrat"}},
    };
    // "rolled" and "back" are not adjacent, so beat 0 stays uncovered.
    EXPECT_EQ(coveredBeats(u"I rolled it back first", beats), QSet<int>{});
    EXPECT_EQ(coveredBeats(u"we did a rollback; the migration assumed", beats), (QSet<int>{0, 3}));
    // The key "?!" normalizes to nothing, and the keyless beat never counts.
    EXPECT_EQ(coveredBeats(u"?!", beats), QSet<int>{});
}
