/*
 * Pins the language layer to fixed examples: reducing a word to its base, matching a bank cue
 * against a spoken line where only the cue's last word may inflect, turning text into the word
 * forms the matcher compares, and splitting recognizer lines into sentences. Each test is
 * table-driven and prints the input on a failing row, so one bad row does not hide the others. The
 * first test asserts the dictionary is present, because every inflection case after it depends on
 * it.
 */
#include "language/Inflection.h"
#include "language/Dictionary.h"
#include "language/PhraseMatching.h"
#include "language/Sentences.h"
#include "language/WordForms.h"

#include <gtest/gtest.h>

using namespace quillet;

TEST(Dictionary, IsInstalled) {
    // The package and the test run depend on hunspell-en-us; without it inflections fall back
    // to bare rules and the cases below would not hold.
    ASSERT_TRUE(Dictionary::available());
}

TEST(Inflection, UndoesInflectionsAndNeverADerivation) {
    const struct {
        QString word, base; // base "" for "inflects no word"
    } cases[] = {
        {"deadlines", "deadline"},
        {"priorities", "priority"},
        {"boxes", "box"},
        {"uses", "use"},
        {"missed", "miss"},
        {"used", "use"},
        {"planned", "plan"},
        {"added", "add"},
        {"applied", "apply"},
        {"working", "work"},
        {"coding", "code"},
        {"hopping", "hop"},
        {"greater", "great"},
        {"bigger", "big"},
        {"happiest", "happy"},
        {"later", "late"},
        {"mentoring", "mentor"},
        // derivations and look-alikes stay words of their own
        {"designer", ""},
        {"experiment", ""},
        {"experience", ""},
        {"national", ""},
        {"authority", ""},
        {"management", ""},
        {"manager", ""},
        {"remotely", ""},
        {"workshop", ""},
        {"reviewer", ""},
        {"shortener", ""},
        // no syllable left, or nothing to undo
        {"thing", ""},
        {"shed", ""},
        {"bring", ""},
        {"process", ""},
        {"bus", ""},
        {"15", ""},
    };
    for (const auto& c : cases) {
        const QStringList bases = Inflection::bases(c.word);
        // An expected base must be the first of the bases returned, and later ones are not
        // checked. An empty expectation means the list must be empty, and the message then shows
        // what came back, joined by commas.
        if (c.base.isEmpty())
            EXPECT_TRUE(bases.isEmpty())
                << c.word.toStdString() << " -> " << bases.join(',').toStdString();
        else
            EXPECT_EQ(bases.value(0), c.base) << c.word.toStdString();
    }
    // baseForm gives one word rather than a list. An irregular past tense maps to its base, and a
    // word with nothing to undo comes back as itself rather than empty.
    EXPECT_EQ(Inflection::baseForm(u"led"), "lead");
    EXPECT_EQ(Inflection::baseForm(u"experiment"), "experiment");
}

TEST(CueMatches, TheLastWordTakesAnInflectionButNoLongerWord) {
    const struct {
        // text is the spoken line and cue the bank's phrase. Both pass through normalize first, as
        // the matcher sees them, and an empty cue matches nothing.
        const char* text;
        const char* cue;
        bool matches;
    } cases[] = {
        {"how do you feel about remote working", "remote work", true},
        {"how was remote work", "remote work", true},
        {"the remote workshop starts at nine", "remote work", false},
        {"do you manage remote workers", "remote work", false},
        {"our system designer joins later", "system design", false},
        {"how do you approach system designs", "system design", true},
        {"what about a team size 15 then", "team size 1", false},
        {"what about a team size 1 then", "team size 1", true},
        {"how do you handle competing priorities", "competing priority", true},
        {"have you ever missed deadlines", "missed a deadline", false}, // inner words whole
        {"you missed a deadline s", "missed a deadline", true},         // "deadline's"
        {"questions for users", "questions for us", false},
        {"tell me about yourself", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(normalizedCueMatches(normalize(QString::fromUtf8(c.text)),
                                       normalize(QString::fromUtf8(c.cue))),
                  c.matches)
            << c.text << " / " << c.cue;
}

// forms drops filler, articles, "do" and possessive endings, reduces the rest to base forms,
// spells contractions out, turns number words and "a" before a scale into digits, and folds
// accents and British spellings.
TEST(WordForms, KeepsBaseFormsDigitsAndSpelledOutContractionsAndDropsWhatChangesNothing) {
    const struct {
        QString text;
        QStringList forms;
    } cases[] = {
        {"Tell me about the time you missed the deadline",
         {"tell", "me", "about", "time", "you", "miss", "deadline"}},
        {"Where do you see yourself in, um, 5 years?",
         {"where", "you", "see", "yourself", "in", "5", "year"}},
        {"twenty-five years", {"25", "year"}},
        {"Why're you leaving? You've led it, don't you?",
         {"why", "you", "leave", "you", "lead", "it", "not", "you"}},
        {"It's what's your manager's style", {"it", "what", "manager", "style"}},
        {"prioritise the organisation", {"prioritize", "organization"}},
        // accents, scales said with "a", spoken contractions
        {"Your résumé", {"resume"}},
        {"a million users", {"1", "million", "user"}},
        {"one million users", {"1", "million", "user"}},
        {"1 million users", {"1", "million", "user"}},
        {"what do you wanna do", {"what", "you", "want", "to"}},
        {"you're gonna lead", {"you", "go", "to", "lead"}},
        {"", {}},
        {"the a an um uh", {}},
    };
    // Whole lists are compared, so order and repeats matter: the contraction row keeps "you" three
    // times.
    for (const auto& c : cases)
        EXPECT_EQ(WordForms::forms(c.text), c.forms) << c.text.toStdString();
}

// A hyphen splits a word in two, so "co-worker on call 5 days" yields six words, and the first
// carries the form of "coworker".
TEST(WordForms, PairsWrittenTogetherGiveTheCompoundsForm) {
    const QList<WordForms::Word> words = WordForms::words(u"co-worker on call 5 days");
    ASSERT_EQ(words.size(), 6);
    EXPECT_EQ(words[0].joinedNext, WordForms::form(u"coworker"));
    EXPECT_EQ(words[2].joinedNext, WordForms::form(u"oncall"));
    EXPECT_TRUE(words[3].joinedNext.isEmpty()); // "call" + "5": numbers are never joined
    EXPECT_TRUE(words[5].joinedNext.isEmpty()); // the last word
}

TEST(Sentences, SplitWhereTheRecognizerWroteAnEndAndJoinLinesAcrossAPause) {
    // Renders each sentence with its question mark put back, so one list shows both the split and
    // which sentences the recognizer marked as questions.
    const auto texts = [](const QList<Sentence>& sentences) {
        QStringList out;
        for (const Sentence& s : sentences)
            out << s.text + (s.questionMark ? "?" : "");
        return out;
    };
    const struct {
        QString line;
        QStringList sentences;
    } cases[] = {
        {"We plan for the long term. Goals are set each quarter.",
         {"We plan for the long term", "Goals are set each quarter"}},
        {"Is that it? Yes! Next\nline", {"Is that it?", "Yes", "Next", "line"}},
        {"What is your biggest... weakness?", {"What is your biggest... weakness?"}},
        {"It took 2.5 years.", {"It took 2.5 years"}},
        {"Why?!", {"Why?"}},
        {"...", {}},
        {"", {}},
    };
    // split breaks at periods, question and exclamation marks and newlines, but not at an inner
    // ellipsis or a decimal point. It drops end punctuation, keeps a single mark for "?!", and
    // yields nothing for a line of only dots.
    for (const auto& c : cases)
        EXPECT_EQ(texts(Sentences::split(c.line)), c.sentences) << c.line.toStdString();
    // ofLines joins a line to the next where the period only marked a pause, as before the
    // capitalized "Expectations?". The joined sentence takes the later line's question mark, and
    // "Thanks." stays apart.
    EXPECT_EQ(texts(Sentences::ofLines({"So, what are your salary.", "Expectations?", "Thanks."})),
              (QStringList{"So, what are your salary Expectations?", "Thanks"}));
    // A line with no end punctuation runs on into the next as well.
    EXPECT_EQ(texts(Sentences::ofLines({"Our code", "review tool is new."})),
              QStringList{"Our code review tool is new"});
}
