/*
 * Reduces raw text to forms that compare alike however it is worded. words() normalizes the text,
 * folds accents, spells out contractions, spoken forms and number words, drops ignored words, and
 * gives each kept word its base form through form(), which asks Inflection and caches per thread.
 * forms, formsOf and contentForms are views of words(). The word sets and tables are built once,
 * on first use. Expansion runs before ignored words are dropped, so "a million" becomes "1
 * million" before "a" could vanish.
 */
#include "language/WordForms.h"

#include "language/Inflection.h"

#include "language/PhraseMatching.h"
#include <QHash>

#include <algorithm>

namespace quillet::WordForms {

namespace {

// Left out on both sides: articles, possessives (and the "s" of "what's"), auxiliaries, whose
// tense and person vary with the asking, and the sounds of hesitation.
const QSet<QString>& ignoredWords() {
    // A function-local static, so the set is built on the first call and shared afterwards.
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
    // Stored as base forms so that membership is tested on form() output: contentForms compares
    // forms it already has, and isFrameWord passes its word through form() first.
    static const QSet<QString> words = [] {
        QSet<QString> stems;
        for (const char* word :
             {"tell",    "me",    "about",   "what", "how",   "why",  "when",     "where",
              "which",   "who",   "you",     "i",    "we",    "us",   "it",       "this",
              "that",    "there", "of",      "to",   "in",    "on",   "for",      "with",
              "at",      "by",    "from",    "and",  "or",    "so",   "can",      "could",
              "should",  "may",   "might",   "not",  "any",   "some", "time",     "describe",
              "give",    "walk",  "through", "talk", "say",   "kind", "sort",     "like",
              "way",     "get",   "go",      "make", "think", "want", "please",   "okay",
              "ok",      "let",   "know",    "one",  "ever",  "much", "more",     "most",
              "very",    "if",    "did",     "well", "them",  "they", "those",    "these",
              "up",      "out",   "down",    "then", "than",  "now",  "yourself", "ask",
              "question"})
            stems.insert(form(QString::fromLatin1(word)));
        return stems;
    }();
    return words;
}

// Number words as digits; tens and units said together make one number ("twenty five").
int numberValue(QStringView word) {
    // Units 0 to 19 sit at their index, and tens 20 to 90 are derived as (i + 2) * 10. Any other
    // word gives -1, which expanded reads as "not a number".
    static const QHash<QString, int> values = [] {
        QHash<QString, int> map;
        const char* units[] = {"zero",    "one",     "two",       "three",    "four",
                               "five",    "six",     "seven",     "eight",    "nine",
                               "ten",     "eleven",  "twelve",    "thirteen", "fourteen",
                               "fifteen", "sixteen", "seventeen", "eighteen", "nineteen"};
        for (int i = 0; i < 20; ++i)
            map.insert(QString::fromLatin1(units[i]), i);
        const char* tens[] = {"twenty", "thirty",  "forty",  "fifty",
                              "sixty",  "seventy", "eighty", "ninety"};
        for (int i = 0; i < 8; ++i)
            map.insert(QString::fromLatin1(tens[i]), (i + 2) * 10);
        return map;
    }();
    return values.value(word.toString(), -1);
}

// Spoken forms written as heard, and what they stand for.
const QHash<QString, QStringList>& spokenForms() {
    // Each spoken form maps to all the words it stands for, appended in its place: "dunno" gives
    // three words, "do", "not", "know".
    static const QHash<QString, QStringList> forms = [] {
        QHash<QString, QStringList> map;
        const char* pairs[][2] = {
            {"wanna", "want to"},        {"gonna", "going to"},    {"gotta", "got to"},
            {"kinda", "kind of"},        {"sorta", "sort of"},     {"lemme", "let me"},
            {"gimme", "give me"},        {"dunno", "do not know"}, {"ya", "you"},
            {"whatcha", "what are you"}, {"cuz", "because"},       {"hafta", "have to"},
            {"outta", "out of"},         {"lotta", "lot of"},
        };
        for (const auto& [spoken, meant] : pairs)
            map.insert(QString::fromLatin1(spoken), QString::fromLatin1(meant).split(u' '));
        return map;
    }();
    return forms;
}

bool isScale(QStringView word) {
    return word == u"hundred" || word == u"thousand" || word == u"million" || word == u"billion";
}

// The words of a normalized text with contractions spelled out ("don t" → "do not", "you ve" →
// "you have", "wanna" → "want to"), number words as digits, and "a million" as "1 million".
QStringList expanded(QStringView normalized) {
    QStringList out;
    for (QStringView word : normalized.tokenize(u' ', Qt::SkipEmptyParts)) {
        if (const auto spoken = spokenForms().constFind(word.toString());
            spoken != spokenForms().cend()) {
            out.append(*spoken);
            continue;
        }
        if (!out.isEmpty()) {
            QString& previous = out.last();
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
            if (word == u"d") {
                out.append(QStringLiteral("would"));
                continue;
            }
            if (word == u"m") {
                out.append(QStringLiteral("am"));
                continue;
            }
            if (isScale(word) && (previous == u"a" || previous == u"an"))
                previous = QStringLiteral("1"); // "a million" is "one million"
        }
        const int value = numberValue(word);
        if (value >= 0) {
            // toInt gives 0 for a word that is not a number, so only an earlier "20" to "90"
            // qualifies. "twenty five" becomes "20" and then "25", while "100 five" stays two
            // numbers.
            const int previous = out.isEmpty() ? -1 : out.last().toInt();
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
        // The guard of more than five letters keeps short words such as "rise" or "noise" as they
        // are. Only the first matching ending is replaced: "organisation" gives "organization" and
        // "prioritised" gives "prioritized".
        if (word.size() > 5 && word.endsWith(QStringView(from))) {
            word.chop(QStringView(from).size());
            return word.append(QStringView(to));
        }
    }
    return word;
}

bool isNumber(QStringView word) {
    return !word.isEmpty() &&
           std::all_of(word.begin(), word.end(), [](QChar c) { return c.isDigit(); });
}

// Accents left out, so that "résumé" is "resume" whichever way it was typed or heard.
QString folded(const QString& normalized) {
    // Text with only ASCII characters is returned at once, without normalization. Otherwise
    // decomposition (NFD) splits "é" into "e" plus a combining accent, the non-spacing marks are
    // dropped, and the rest is recomposed (NFC).
    bool ascii = true;
    for (QChar c : normalized)
        ascii = ascii && c.unicode() < 0x80;
    if (ascii)
        return normalized;
    QString out;
    for (QChar c : normalized.normalized(QString::NormalizationForm_D))
        if (c.category() != QChar::Mark_NonSpacing)
            out.append(c);
    return out.normalized(QString::NormalizationForm_C);
}

} // namespace

bool isIgnored(QStringView word) {
    return ignoredWords().contains(word.toString());
}

// Digit strings pass through unchanged. Irregular forms are looked up on the word as given, and
// only regular ones go through americanSpelling before baseForm. The cache is thread_local, so it
// needs no locking; past 100000 entries it is emptied whole before the next insert, which bounds
// its memory.
QString form(QStringView word) {
    if (isNumber(word))
        return word.toString();
    thread_local QHash<QString, QString> known;
    const QString key = word.toString();
    if (auto it = known.constFind(key); it != known.cend())
        return *it;
    QString result = Inflection::irregularBase(key);
    if (result.isEmpty())
        result = Inflection::baseForm(americanSpelling(key));
    if (known.size() > 100000) // transcripts bring new words without end
        known.clear();
    known.insert(key, result);
    return result;
}

// joinedNext is the form of two neighbouring kept words written as one ("co" + "worker" gives
// form("coworker")). It is skipped when either word is a number, so "2" and "5" never read as
// "25", and the last word's stays empty.
QList<Word> words(QStringView text) {
    QStringList kept;
    for (QString& word : expanded(folded(normalize(text))))
        if (!isIgnored(word))
            kept.append(std::move(word));
    QList<Word> out;
    out.reserve(kept.size());
    for (qsizetype i = 0; i < kept.size(); ++i) {
        Word word{form(kept[i]), {}};
        if (i + 1 < kept.size() && !isNumber(kept[i]) && !isNumber(kept[i + 1]))
            word.joinedNext = form(kept[i] + kept[i + 1]);
        out.append(std::move(word));
    }
    return out;
}

QStringList forms(QStringView text) {
    QStringList out;
    for (const Word& word : words(text))
        out.append(word.form);
    return out;
}

// Joined pairs are added beside single forms, so "coworker" in one text and "co worker" in another
// share a form.
QSet<QString> formsOf(QStringView text) {
    QSet<QString> out;
    for (const Word& word : words(text)) {
        out.insert(word.form);
        if (!word.joinedNext.isEmpty())
            out.insert(word.joinedNext);
    }
    return out;
}

// Frame words are dropped after form(), so "told" and "telling" go whenever their base form is a
// frame stem.
QStringList contentForms(QStringView text) {
    QStringList out;
    for (const QString& form : forms(text))
        if (!frameWords().contains(form))
            out.append(form);
    return out;
}

bool isFrameWord(QStringView word) {
    return frameWords().contains(form(word));
}

} // namespace quillet::WordForms
