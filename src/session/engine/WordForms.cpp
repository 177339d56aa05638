/*
 * Turns raw text into word forms that compare equal however a question is worded. The text is
 * normalized and expanded: contractions are spelled out and number words become digits. Ignored
 * words are dropped, then each kept word goes through `formOf`, which maps irregular past forms,
 * rewrites "-ise" endings and takes the Snowball stem; digits skip that step. `words` also gives
 * each non-number word the form of it joined to the next kept word, and `forms`, `formsOf` and
 * `contentForms` are views of that list. The tables are function-local statics built on first use,
 * and `stem` keeps one stemmer and one cache per thread.
 */
#include "session/engine/WordForms.h"

#include "bank/PhraseMatching.h"

#include <libstemmer.h>

#include <QHash>

#include <algorithm>
#include <memory>

namespace quillet::WordForms {

namespace {

// Left out on both sides: articles, possessives (and the "s" of "what's"), auxiliaries, whose
// tense and person vary with the asking, and the sounds of hesitation.
const QSet<QString>& ignoredWords() {
    // Built on the first call only; the language makes that initialization thread-safe, and later
    // calls return the same set.
    static const QSet<QString> words = [] {
        QSet<QString> set;
        for (const char* word :
             {"a",     "an",    "the",  "my",     "your",     "yours",    "our",  "their", "his",
              "her",   "its",   "s",    "is",     "are",      "was",      "were", "am",    "be",
              "been",  "being", "have", "has",    "had",      "do",       "does", "did",   "will",
              "would", "um",    "umm",  "uh",     "uhm",      "er",       "erm",  "ah",    "hmm",
              "mm",    "oh",    "just", "really", "actually", "basically"})
            set.insert(QString::fromLatin1(word));
        return set;
    }();
    return words;
}

// The frame of a question, which says nothing of what it asks about.
const QSet<QString>& frameWords() {
    // The set holds stems rather than the words themselves, because `contentForms` compares it
    // against forms that have already been stemmed.
    static const QSet<QString> words = [] {
        QSet<QString> stems;
        for (const char* word :
             {"tell",   "me",   "about", "what",     "how",   "why",    "when",    "where", "which",
              "who",    "you",  "i",     "we",       "us",    "it",     "this",    "that",  "there",
              "of",     "to",   "in",    "on",       "for",   "with",   "at",      "by",    "from",
              "and",    "or",   "so",    "can",      "could", "should", "may",     "might", "not",
              "any",    "some", "time",  "describe", "give",  "walk",   "through", "talk",  "say",
              "kind",   "sort", "like",  "way",      "get",   "go",     "make",    "think", "want",
              "please", "okay", "ok",    "let",      "know",  "one",    "ever",    "much",  "more",
              "most",   "very", "if",    "did",      "well",  "them",   "they",    "those", "these",
              "up",     "out",  "down",  "then",     "than",  "now",    "yourself"})
            stems.insert(stem(QString::fromLatin1(word)));
        return stems;
    }();
    return words;
}

// Past forms that share no stem with their present.
const QHash<QString, QString>& irregularVerbs() {
    // Keyed by the past form; `formOf` looks a word up here before spelling and stemming, so
    // "went" becomes "go" and is then stemmed like any "go".
    static const QHash<QString, QString> verbs = [] {
        QHash<QString, QString> map;
        const char* pairs[][2] = {
            {"led", "lead"},      {"broke", "break"},  {"broken", "break"},
            {"went", "go"},       {"gone", "go"},      {"goes", "go"},
            {"going", "go"},      {"made", "make"},    {"taught", "teach"},
            {"told", "tell"},     {"chose", "choose"}, {"chosen", "choose"},
            {"fought", "fight"},  {"built", "build"},  {"grew", "grow"},
            {"grown", "grow"},    {"ran", "run"},      {"took", "take"},
            {"taken", "take"},    {"gave", "give"},    {"given", "give"},
            {"thought", "think"}, {"found", "find"},   {"felt", "feel"},
            {"kept", "keep"},     {"left", "leave"},   {"lost", "lose"},
            {"met", "meet"},      {"paid", "pay"},     {"sold", "sell"},
            {"spent", "spend"},   {"wrote", "write"},  {"written", "write"},
            {"fell", "fall"},     {"fallen", "fall"},  {"dealt", "deal"},
            {"won", "win"},       {"saw", "see"},      {"seen", "see"},
            {"got", "get"},       {"gotten", "get"},   {"understood", "understand"},
            {"brought", "bring"}, {"bought", "buy"},   {"caught", "catch"},
            {"began", "begin"},   {"begun", "begin"},  {"blew", "blow"},
            {"blown", "blow"},    {"knew", "know"},    {"known", "know"},
            {"spoke", "speak"},   {"spoken", "speak"}, {"drove", "drive"},
            {"driven", "drive"},  {"held", "hold"},    {"stood", "stand"},
            {"sent", "send"},     {"heard", "hear"},   {"said", "say"},
            {"meant", "mean"},    {"hid", "hide"},     {"forgot", "forget"},
        };
        for (const auto& [past, present] : pairs)
            map.insert(QString::fromLatin1(past), QString::fromLatin1(present));
        return map;
    }();
    return verbs;
}

// Number words as digits; tens and units said together make one number ("twenty five").
int numberValue(QStringView word) {
    // Returns -1 for a word that is not a number word.
    static const QHash<QString, int> values = [] {
        QHash<QString, int> map;
        const char* units[] = {"zero",    "one",     "two",       "three",    "four",
                               "five",    "six",     "seven",     "eight",    "nine",
                               "ten",     "eleven",  "twelve",    "thirteen", "fourteen",
                               "fifteen", "sixteen", "seventeen", "eighteen", "nineteen"};
        // The index is the value, so "zero" maps to 0 and "nineteen" to 19.
        for (int i = 0; i < 20; ++i)
            map.insert(QString::fromLatin1(units[i]), i);
        const char* tens[] = {"twenty", "thirty",  "forty",  "fifty",
                              "sixty",  "seventy", "eighty", "ninety"};
        // The value is (i + 2) * 10, so i = 0 gives "twenty" = 20 and i = 7 gives "ninety" = 90.
        for (int i = 0; i < 8; ++i)
            map.insert(QString::fromLatin1(tens[i]), (i + 2) * 10);
        return map;
    }();
    return values.value(word.toString(), -1);
}

// The words of a normalized text with contractions spelled out ("don t" → "do not", "you ve" →
// "you have") and number words as digits.
QStringList expanded(QStringView normalized) {
    QStringList out;
    for (QStringView word : normalized.tokenize(u' ', Qt::SkipEmptyParts)) {
        // A contraction ending counts only after some word, so a text that opens with "t" or "re"
        // keeps it as a word.
        if (!out.isEmpty()) {
            QString& previous = out.last();
            // For "don t", "don" is chopped to "do" and "not" is appended. "won t" becomes "will
            // not". "can t" keeps "can", since chopping would leave "ca".
            if (word == u"t" && previous.endsWith(u'n')) {
                if (previous == u"won")
                    previous = QStringLiteral("will");
                else if (previous != u"can")
                    previous.chop(1);
                out.append(QStringLiteral("not"));
                continue;
            }
            if (word == u"re") {
                out.append(QStringLiteral("are"));
                continue;
            }
            if (word == u"ve") {
                out.append(QStringLiteral("have"));
                continue;
            }
            if (word == u"ll") {
                out.append(QStringLiteral("will"));
                continue;
            }
            // A lone "d" always becomes "would", whatever verb it was written for.
            if (word == u"d") {
                out.append(QStringLiteral("would"));
                continue;
            }
            if (word == u"m") {
                out.append(QStringLiteral("am"));
                continue;
            }
        }
        const int value = numberValue(word);
        if (value >= 0) {
            // A previous word that is not digits reads as 0 from `toInt` and blocks joining. So
            // does an empty list, through the -1.
            const int previous = out.isEmpty() ? -1 : out.last().toInt();
            // Only a round tens value from 20 to 90, followed by a unit below 10, is merged.
            // "twenty five" replaces "20" with "25", while "twenty twelve" stays "20", "12".
            if (value < 10 && previous >= 20 && previous % 10 == 0 && previous < 100)
                out.last() = QString::number(previous + value);
            else
                out.append(QString::number(value));
            continue;
        }
        out.append(word.toString());
    }
    return out;
}

// British "-ise" spellings as American "-ize", on both sides alike.
QString americanSpelling(QString word) {
    for (const auto& [from, to] : {std::pair{u"isation", u"ization"},
                                   {u"ising", u"izing"},
                                   {u"ised", u"ized"},
                                   {u"ises", u"izes"},
                                   {u"ise", u"ize"}}) {
        // The length guard leaves short words alone: "organise" (8) becomes "organize", but "rise"
        // (4) and "noise" (5) are unchanged.
        if (word.size() > 5 && word.endsWith(QStringView(from))) {
            word.chop(QStringView(from).size());
            return word.append(QStringView(to));
        }
    }
    return word;
}

// Lets `unique_ptr` free the stemmer through the library's own delete call.
struct StemmerDeleter {
    void operator()(sb_stemmer* stemmer) const { sb_stemmer_delete(stemmer); }
};

// Every character must be a digit, so "25" is a number, while "2nd" and the empty string are not.
bool isNumber(QStringView word) {
    return !word.isEmpty() &&
           std::all_of(word.begin(), word.end(), [](QChar c) { return c.isDigit(); });
}

// Numbers return unchanged, so "25" is never passed to the stemmer. Other words get the irregular
// mapping first, then the spelling change, then the stem.
QString formOf(const QString& word) {
    if (isNumber(word))
        return word;
    const QString base = irregularVerbs().value(word, word);
    return stem(americanSpelling(base));
}

} // namespace

// Expects a normalized word, since the set holds lowercase words only.
bool isIgnored(QStringView word) {
    return ignoredWords().contains(word.toString());
}

QString stem(QStringView word) {
    // One stemmer and one memory of stems per thread: a stemmer keeps state while it works.
    thread_local std::unique_ptr<sb_stemmer, StemmerDeleter> stemmer(
        sb_stemmer_new("english", nullptr));
    // Caches results keyed by the word exactly as given, so a repeated word skips the stemmer.
    thread_local QHash<QString, QString> known;
    const QString key = word.toString();
    if (auto it = known.constFind(key); it != known.cend())
        return *it;
    QString result = key;
    // If the stemmer could not be created, the word is its own stem.
    if (stemmer) {
        const QByteArray utf8 = key.toUtf8();
        // The stemmer works on UTF-8 bytes. The returned buffer belongs to the stemmer and is
        // overwritten by its next call, so it is copied at once, with the length the stemmer
        // reports.
        const sb_symbol* stemmed = sb_stemmer_stem(
            stemmer.get(), reinterpret_cast<const sb_symbol*>(utf8.constData()), int(utf8.size()));
        if (stemmed)
            result = QString::fromUtf8(reinterpret_cast<const char*>(stemmed),
                                       sb_stemmer_length(stemmer.get()));
    }
    // Clearing the whole cache keeps memory bounded; words seen again are simply stemmed again.
    if (known.size() > 100000) // transcripts bring new words without end
        known.clear();
    known.insert(key, result);
    return result;
}

QList<Word> words(QStringView text) {
    QStringList kept;
    // Contractions are expanded before filtering, so "don t" becomes "do not" and its "do" is then
    // dropped as an auxiliary.
    for (QString& word : expanded(normalize(text)))
        if (!isIgnored(word))
            kept.append(std::move(word));
    QList<Word> out;
    out.reserve(kept.size());
    for (qsizetype i = 0; i < kept.size(); ++i) {
        Word word{formOf(kept[i]), {}};
        // The pair is joined from the kept words before forming: "co" and "worker" give
        // `formOf("coworker")`. Neither side may be a number, and the last word has no pair.
        if (i + 1 < kept.size() && !isNumber(kept[i]) && !isNumber(kept[i + 1]))
            word.joinedNext = formOf(kept[i] + kept[i + 1]);
        out.append(std::move(word));
    }
    return out;
}

// Keeps order and duplicates but drops each word's joined form.
QStringList forms(QStringView text) {
    QStringList out;
    for (const Word& word : words(text))
        out.append(word.form);
    return out;
}

// Being a set, this collapses duplicates and loses order, while still including every joined pair.
QSet<QString> formsOf(QStringView text) {
    QSet<QString> out;
    for (const Word& word : words(text)) {
        out.insert(word.form);
        if (!word.joinedNext.isEmpty())
            out.insert(word.joinedNext);
    }
    return out;
}

// Keeps the order and duplicates of `forms`, removing only forms found in the stemmed frame set.
QStringList contentForms(QStringView text) {
    QStringList out;
    for (const QString& form : forms(text))
        if (!frameWords().contains(form))
            out.append(form);
    return out;
}

} // namespace quillet::WordForms
