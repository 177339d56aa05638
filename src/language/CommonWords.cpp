/*
 * Builds, once, a set of words common in English and in interview talk, and answers whether a
 * given word is among them. Each listed word is passed through WordForms::form before insertion,
 * and each query goes through the same function before lookup. The list repeats a few entries,
 * such as "people", "role", "question" and "good"; the set keeps one copy of each.
 */
#include "language/CommonWords.h"

#include "language/WordForms.h"

#include <QSet>
#include <QString>

namespace quillet::CommonWords {

namespace {

// Initialized on the first call through the immediately invoked lambda; C++ guarantees a
// function-local static is initialized once, even if several threads call this concurrently. Later
// calls return the same set without rebuilding it.
const QSet<QString>& words() {
    static const QSet<QString> set = [] {
        QSet<QString> out;
        // English's most frequent words, and the words any interview is full of.
        for (const char* word :
             {"the",     "be",       "to",        "of",         "and",       "a",        "in",
              "that",    "have",     "i",         "it",         "for",       "not",      "on",
              "with",    "he",       "as",        "you",        "do",        "at",       "this",
              "but",     "his",      "by",        "from",       "they",      "we",       "say",
              "her",     "she",      "or",        "an",         "will",      "my",       "one",
              "all",     "would",    "there",     "their",      "what",      "so",       "up",
              "out",     "if",       "about",     "who",        "get",       "which",    "go",
              "me",      "when",     "make",      "can",        "like",      "time",     "no",
              "just",    "him",      "know",      "take",       "people",    "into",     "year",
              "your",    "good",     "some",      "could",      "them",      "see",      "other",
              "than",    "then",     "now",       "look",       "only",      "come",     "its",
              "over",    "think",    "also",      "back",       "after",     "use",      "two",
              "how",     "our",      "work",      "first",      "well",      "way",      "even",
              "new",     "want",     "because",   "any",        "these",     "give",     "day",
              "most",    "us",       "is",        "are",        "was",       "team",     "project",
              "job",     "role",     "company",   "experience", "question",  "answer",   "thing",
              "things",  "lot",      "really",    "yeah",       "okay",      "right",    "great",
              "thanks",  "tell",     "talk",      "example",    "part",      "kind",     "sort",
              "next",    "last",     "call",      "meeting",    "manager",   "engineer", "code",
              "product", "people",   "process",   "problem",    "issue",     "week",     "month",
              "today",   "role",     "interview", "position",   "career",    "skill",    "skills",
              "tech",    "software", "business",  "customer",   "user",      "data",     "system",
              "change",  "help",     "need",      "question",   "questions", "plan",     "goal",
              "goals",   "good",     "best",      "better",     "more",      "very",     "much",
              "many",    "here",     "where",     "why",        "yes",       "sure"})
            out.insert(WordForms::form(QString::fromLatin1(word)));
        return out;
    }();
    return set;
}

} // namespace

// Because stored entries and queries go through the same WordForms::form, a query matches when its
// form equals the form of a listed word, whatever form() maps them to.
bool contains(QStringView word) {
    return words().contains(WordForms::form(word));
}

} // namespace quillet::CommonWords
