#include "language/QuestionForm.h"

#include "language/PhraseMatching.h"

#include <QSet>
#include <QStringList>

#include <initializer_list>

namespace quillet::QuestionForm {

namespace {

QSet<QString> wordSet(std::initializer_list<const char*> words) {
    QSet<QString> set;
    for (const char* word : words)
        set.insert(QString::fromLatin1(word));
    return set;
}

const QSet<QString>& interrogatives() {
    static const QSet<QString> words =
        wordSet({"what", "how", "why", "which", "who", "whose", "whom", "when", "where"});
    return words;
}

// Auxiliaries that open a question ("do you …", "is there …").
const QSet<QString>& auxiliaries() {
    static const QSet<QString> words =
        wordSet({"do", "does", "did", "have", "has", "had", "can", "could", "would", "will", "are",
                 "is", "was", "were", "should", "shall", "may", "might", "am"});
    return words;
}

// Their negations as normalization splits them: "didn't" → "didn t".
const QSet<QString>& negatedAuxiliaries() {
    static const QSet<QString> words =
        wordSet({"don", "doesn", "didn", "haven", "hasn", "hadn", "can", "couldn", "wouldn", "won",
                 "aren", "isn", "wasn", "weren", "shouldn"});
    return words;
}

// What follows an auxiliary that asks: "do you", "is there", "are the", "was it".
const QSet<QString>& askedSubjects() {
    static const QSet<QString> words =
        wordSet({"you",     "your",    "yourself", "u",        "ya",        "there", "it",
                 "that",    "this",    "they",     "we",       "he",        "she",   "anyone",
                 "anybody", "someone", "somebody", "anything", "something", "the",   "a",
                 "an",      "any",     "my",       "our",      "i",         "these", "those"});
    return words;
}

// Subjects of a statement: "what we do is …", "when I joined …".
const QSet<QString>& tellingSubjects() {
    static const QSet<QString> words = wordSet({"i", "we", "they", "he", "she", "it"});
    return words;
}

// Words before a clause's verb that change nothing of whether it asks.
const QSet<QString>& openers() {
    static const QSet<QString> words = wordSet(
        {"so",       "and",    "but",     "or",      "ok",        "okay",      "alright",
         "right",    "now",    "next",    "then",    "well",      "great",     "good",
         "cool",     "sure",   "perfect", "thanks",  "um",        "umm",       "uh",
         "er",       "erm",    "hmm",     "ah",      "oh",        "also",      "yeah",
         "yes",      "first",  "firstly", "lastly",  "finally",   "maybe",     "just",
         "actually", "anyway", "besides", "awesome", "excellent", "wonderful", "interesting",
         "nice",     "fine",   "all"});
    return words;
}

// Requests that open a clause, as normalized words.
const QList<QStringList>& requests() {
    static const QList<QStringList> phrases = [] {
        QList<QStringList> out;
        for (const char* phrase : {"tell me",
                                   "tell us",
                                   "describe",
                                   "explain",
                                   "share",
                                   "walk me",
                                   "walk us",
                                   "talk me",
                                   "talk us",
                                   "take me",
                                   "take us",
                                   "give me",
                                   "give us",
                                   "let s",
                                   "let us talk",
                                   "let me ask",
                                   "please",
                                   "think of",
                                   "think about",
                                   "think back",
                                   "name a",
                                   "name one",
                                   "imagine",
                                   "suppose",
                                   "go through",
                                   "talk about",
                                   "i d like to",
                                   "i would like to",
                                   "i d love to",
                                   "i would love to",
                                   "we d like to",
                                   "we would like to",
                                   "we d love to",
                                   "i m curious",
                                   "i am curious",
                                   "i wonder",
                                   "i was wondering",
                                   "i want to hear",
                                   "i want to know",
                                   "i d be curious",
                                   "i m interested in",
                                   "i am interested in",
                                   "what about",
                                   "how about",
                                   "help me understand",
                                   "remind me"})
            out.append(QString::fromLatin1(phrase).split(u' '));
        return out;
    }();
    return phrases;
}

// Requests that ask wherever they stand, also in a line the recognizer left unpunctuated.
const QList<QStringList>& requestsAnywhere() {
    static const QList<QStringList> phrases = [] {
        QList<QStringList> out;
        for (const char* phrase :
             {"tell me about",        "tell us about",      "tell me how",
              "tell me what",         "tell me why",        "tell me when",
              "walk me through",      "walk us through",    "talk me through",
              "take me through",      "give me an example", "give us an example",
              "i d like to hear",     "i d love to hear",   "i would like to hear",
              "i would love to hear", "i m curious about",  "i am curious about",
              "what about",           "how about",          "let s talk about",
              "i d like to know",     "i want to know"})
            out.append(QString::fromLatin1(phrase).split(u' '));
        return out;
    }();
    return phrases;
}

bool startsWith(const QStringList& words, qsizetype at, const QStringList& phrase) {
    if (at + phrase.size() > words.size())
        return false;
    for (qsizetype i = 0; i < phrase.size(); ++i)
        if (words[at + i] != phrase[i])
            return false;
    return true;
}

QString wordAt(const QStringList& words, qsizetype at) {
    return at < words.size() ? words[at] : QString();
}

// "what …", "how …", but not "what we do …"; "when" and "where" ask only with an auxiliary
// ("when can you …"), as they also open a telling clause ("when you joined …").
bool opensWithInterrogative(const QStringList& words, qsizetype at) {
    const QString& first = words[at];
    if (!interrogatives().contains(first))
        return false;
    const QString next = wordAt(words, at + 1);
    if (tellingSubjects().contains(next))
        return false;
    if (first == u"when" || first == u"where")
        return auxiliaries().contains(next) || next == u"s";
    return true;
}

// "do you …", "is there …", "didn't you …"; not "don't worry …".
bool opensWithAuxiliary(const QStringList& words, qsizetype at) {
    if (negatedAuxiliaries().contains(words[at]) && wordAt(words, at + 1) == u"t")
        return askedSubjects().contains(wordAt(words, at + 2));
    return auxiliaries().contains(words[at]) && askedSubjects().contains(wordAt(words, at + 1));
}

// Whether a clause opened at `at` (after any openers) asks.
bool opensQuestion(const QStringList& words, qsizetype at) {
    while (at < words.size()) {
        if (openers().contains(words[at])) {
            ++at;
        } else if (words[at] == u"thank" && wordAt(words, at + 1) == u"you") {
            at += 2;
        } else {
            break;
        }
    }
    if (at >= words.size())
        return false;
    if (opensWithInterrogative(words, at) || opensWithAuxiliary(words, at))
        return true;
    for (const QStringList& request : requests())
        if (startsWith(words, at, request))
            return true;
    return false;
}

bool clauseAsks(const QStringList& words) {
    // A clause opens at the start and after an opener: a recognizer that writes no commas runs
    // a remark on into the question ("unrelated words so what broke in production").
    for (qsizetype at = 0; at < words.size(); ++at)
        if ((at == 0 || openers().contains(words[at - 1])) && opensQuestion(words, at))
            return true;
    // Forms that ask wherever they stand: a clause the recognizer ran on into the question
    // ("that makes sense what are your salary expectations").
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QString next = wordAt(words, i + 1);
        if (auxiliaries().contains(words[i]) && (next == u"you" || next == u"your") && i > 0 &&
            !tellingSubjects().contains(words[i - 1]) && words[i - 1] != u"if" &&
            words[i - 1] != u"as" && words[i - 1] != u"than")
            return true; // "… do you …"
        if (interrogatives().contains(words[i]) && (auxiliaries().contains(next) || next == u"s") &&
            askedSubjects().contains(wordAt(words, i + 2)))
            return true; // "… what are your …"
        for (const QStringList& request : requestsAnywhere())
            if (startsWith(words, i, request))
                return true;
    }
    return false;
}

// Clauses of a sentence: commas, semicolons, colons, dashes and brackets part them.
QStringList clauses(const QString& sentence) {
    QStringList out;
    QString current;
    for (QChar c : sentence) {
        if (c == u',' || c == u';' || c == u':' || c == u'\u2014' || c == u'\u2013' || c == u'(' ||
            c == u')') {
            out.append(current);
            current.clear();
        } else {
            current.append(c);
        }
    }
    out.append(current);
    return out;
}

// A fragment that carries on the question before it: it opens as a noun phrase or an aside
// ("A time you've failed.", "Or your last job.") and tells nothing of its own (no subject of a
// statement, no verb of being).
bool carriesOn(const QStringList& words) {
    static const QSet<QString> opening =
        wordSet({"a", "an", "the", "your", "any", "some", "one", "or", "and", "like", "say",
                 "maybe", "especially", "specifically", "about", "for", "in", "with"});
    static const QSet<QString> telling =
        wordSet({"i", "we", "our", "they", "he", "she", "it", "this", "that", "there", "is", "are",
                 "was", "were", "will", "ll", "s", "here"});
    if (words.isEmpty() || !opening.contains(words.first()))
        return false;
    for (const QString& word : words)
        if (telling.contains(word))
            return false;
    return true;
}

} // namespace

bool asks(const Sentence& sentence) {
    return sentence.questionMark || asksInWords(sentence);
}

bool asksInWords(const Sentence& sentence) {
    for (const QString& clause : clauses(sentence.text))
        if (clauseAsks(normalize(clause).split(u' ', Qt::SkipEmptyParts)))
            return true;
    return false;
}

QList<bool> asking(const QList<Sentence>& sentences) {
    QList<bool> out;
    out.reserve(sentences.size());
    for (const Sentence& sentence : sentences) {
        bool asked = asks(sentence);
        if (!asked && !out.isEmpty() && out.last())
            asked = carriesOn(normalize(sentence.text).split(u' ', Qt::SkipEmptyParts));
        out.append(asked);
    }
    return out;
}

} // namespace quillet::QuestionForm
