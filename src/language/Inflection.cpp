#include "language/Inflection.h"

#include "language/Dictionary.h"

#include <QHash>

namespace quillet::Inflection {

namespace {

bool isVowel(QChar c) {
    return c == u'a' || c == u'e' || c == u'i' || c == u'o' || c == u'u' || c == u'y';
}

// A base is a syllable at least: "thing" is not "the" + "ing", nor "shed" "she" + "d".
bool hasVowel(QStringView text) {
    for (QChar c : text)
        if (isVowel(c))
            return true;
    return false;
}

bool isLetters(QStringView word) {
    for (QChar c : word)
        if (!c.isLetter())
            return false;
    return true;
}

// Two words written together that the dictionary does not list ("codereview", "oncall").
bool isCompound(QStringView candidate) {
    for (qsizetype at = 3; at + 3 <= candidate.size(); ++at)
        if (Dictionary::isWord(candidate.left(at)) && Dictionary::isWord(candidate.mid(at)))
            return true;
    return false;
}

// Whether a rule's candidate is a real word; without the dictionary, the rules' own guard.
bool real(QStringView candidate) {
    if (candidate.size() < 2 || !hasVowel(candidate))
        return false;
    if (!Dictionary::available())
        return candidate.size() >= 3;
    return Dictionary::isWord(candidate);
}

// A plural may also be of a compound the dictionary does not list: "codereviews".
bool realSingular(QStringView candidate) {
    return real(candidate) || (Dictionary::available() && isCompound(candidate));
}

void add(QStringList& out, const QString& candidate, bool plural = false) {
    if (!out.contains(candidate) && (plural ? realSingular(candidate) : real(candidate)))
        out.append(candidate);
}

// "-er" and "-est" make a comparative only of an adjective, which has both ("greater",
// "greatest"); "designer" has no "designest" and stays a word of its own.
bool isComparative(QStringView word) {
    if (!Dictionary::available())
        return false; // no way to tell a doer from a comparative
    if (word.endsWith(u"est"))
        return Dictionary::isWord(word.chopped(3).toString() + QStringLiteral("er"));
    return Dictionary::isWord(word.chopped(2).toString() + QStringLiteral("est"));
}

// Undoes a doubled final consonant: "plann" → "plan", "bigg" → "big".
QString undoubled(QStringView stem) {
    if (stem.size() >= 3 && stem.at(stem.size() - 1) == stem.at(stem.size() - 2) &&
        !isVowel(stem.last()))
        return stem.chopped(1).toString();
    return {};
}

// Candidates for a word ending in a vowel-initial suffix (-ed, -ing, -er, -est) whose stem is
// `stem`: the stem with its silent "e" restored, as it is, and with a doubled consonant undone.
void addStems(QStringList& out, QStringView stem) {
    if (!hasVowel(stem))
        return;
    add(out, stem.toString() + QLatin1Char('e')); // "coding" → "code"
    add(out, stem.toString());                    // "working" → "work"
    if (const QString single = undoubled(stem); !single.isEmpty())
        add(out, single); // "planned" → "plan"
}

} // namespace

QString irregularBase(QStringView word) {
    static const QHash<QString, QString> verbs = [] {
        QHash<QString, QString> map;
        const char* pairs[][2] = {
            {"led", "lead"},      {"broke", "break"},    {"broken", "break"},
            {"went", "go"},       {"gone", "go"},        {"goes", "go"},
            {"going", "go"},      {"made", "make"},      {"taught", "teach"},
            {"told", "tell"},     {"chose", "choose"},   {"chosen", "choose"},
            {"fought", "fight"},  {"built", "build"},    {"grew", "grow"},
            {"grown", "grow"},    {"ran", "run"},        {"took", "take"},
            {"taken", "take"},    {"gave", "give"},      {"given", "give"},
            {"thought", "think"}, {"found", "find"},     {"felt", "feel"},
            {"kept", "keep"},     {"left", "leave"},     {"lost", "lose"},
            {"met", "meet"},      {"paid", "pay"},       {"sold", "sell"},
            {"spent", "spend"},   {"wrote", "write"},    {"written", "write"},
            {"fell", "fall"},     {"fallen", "fall"},    {"dealt", "deal"},
            {"won", "win"},       {"saw", "see"},        {"seen", "see"},
            {"got", "get"},       {"gotten", "get"},     {"understood", "understand"},
            {"brought", "bring"}, {"bought", "buy"},     {"caught", "catch"},
            {"began", "begin"},   {"begun", "begin"},    {"blew", "blow"},
            {"blown", "blow"},    {"knew", "know"},      {"known", "know"},
            {"spoke", "speak"},   {"spoken", "speak"},   {"drove", "drive"},
            {"driven", "drive"},  {"held", "hold"},      {"stood", "stand"},
            {"sent", "send"},     {"heard", "hear"},     {"said", "say"},
            {"meant", "mean"},    {"hid", "hide"},       {"forgot", "forget"},
            {"better", "good"},   {"best", "good"},      {"worse", "bad"},
            {"worst", "bad"},     {"children", "child"}, {"people", "person"},
            {"men", "man"},       {"women", "woman"},
        };
        for (const auto& [past, present] : pairs)
            map.insert(QString::fromLatin1(past), QString::fromLatin1(present));
        return map;
    }();
    return verbs.value(word.toString());
}

QStringList bases(QStringView word) {
    QStringList out;
    if (word.size() < 3 || !isLetters(word))
        return out;
    if (word.endsWith(u"ies") || word.endsWith(u"ied"))
        add(out, word.chopped(3).toString() + QLatin1Char('y')); // "priorities", "applied"
    if (word.endsWith(u's') && !word.endsWith(u"ss") && !word.endsWith(u"us") &&
        !word.endsWith(u"is")) {
        add(out, word.chopped(1).toString(), true); // "deadlines", "uses"
        if (word.endsWith(u"es"))
            add(out, word.chopped(2).toString(), true); // "boxes", "watches"
    }
    if (word.endsWith(u"ed") && word.size() >= 4)
        addStems(out, word.chopped(2));
    if (word.endsWith(u"ing") && word.size() >= 5)
        addStems(out, word.chopped(3));
    if (word.endsWith(u"er") && word.size() >= 4 && isComparative(word)) {
        if (word.endsWith(u"ier"))
            add(out, word.chopped(3).toString() + QLatin1Char('y')); // "happier"
        addStems(out, word.chopped(2));                              // "later", "greater", "bigger"
    }
    if (word.endsWith(u"est") && word.size() >= 5 && isComparative(word)) {
        if (word.endsWith(u"iest"))
            add(out, word.chopped(4).toString() + QLatin1Char('y'));
        addStems(out, word.chopped(3));
    }
    return out;
}

bool inflects(QStringView word, QStringView base) {
    if (word == base)
        return true;
    if (!word.startsWith(base.chopped(base.endsWith(u'y') || base.endsWith(u'e') ? 1 : 0)))
        return false; // every inflection keeps the base's letters but a final "y" or "e"
    return bases(word).contains(base.toString());
}

QString baseForm(QStringView word) {
    if (QString irregular = irregularBase(word); !irregular.isEmpty())
        return irregular;
    const QStringList candidates = bases(word);
    return candidates.isEmpty() ? word.toString() : candidates.first();
}

} // namespace quillet::Inflection
