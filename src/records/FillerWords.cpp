/*
 * Counts the fillers of SpeakingNorms::kFillers in transcript text. words() splits the text into
 * lower-case words, folding curly apostrophes and drawn-out hesitations. It marks each word with
 * whether punctuation came before it and whether a comma or dash follows it. count() tries each
 * filler phrase at each word, skipping literal uses and a "like" not set off by punctuation, and
 * returns the non-zero tallies sorted by count. add() merges two tally lists into the same
 * count-then-list order, and total() sums them.
 */
#include "records/FillerWords.h"

#include "records/SpeakingNorms.h"

#include <QSet>

#include <algorithm>

namespace quillet::FillerWords {
namespace {

struct Word {
    QString text;     // lower case
    bool breakBefore; // text start or punctuation between it and the previous word
    bool commaAfter;  // a comma (or dash) right after it
};

bool isWordChar(QChar c) {
    return c.isLetterOrNumber() || c == u'\'' || c == QChar(0x2019);
}

// "umm", "ummm", "uhh": the recognizer writes a drawn-out hesitation with more letters.
QString hesitation(const QString& word) {
    // Only these spellings are folded; "ummmm" stays as written and matches only if it is itself
    // listed.
    static const QSet<QString> um = {QStringLiteral("umm"), QStringLiteral("ummm"),
                                     QStringLiteral("uhm")};
    static const QSet<QString> uh = {QStringLiteral("uhh"), QStringLiteral("uhhh")};
    if (um.contains(word))
        return QStringLiteral("um");
    if (uh.contains(word))
        return QStringLiteral("uh");
    return word;
}

// Example: "So, um, like twice" gives so (break, comma after), um (break, comma after), like
// (break) and twice (no break).
QList<Word> words(const QString& text) {
    QList<Word> out;
    bool pendingBreak = true;
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text.at(i);
        if (!isWordChar(c)) {
            if (!c.isSpace()) {
                pendingBreak = true;
                // A comma or dash marks the word before it. At the start of the text there is no
                // such word, so it only sets the break.
                if (!out.isEmpty() && (c == u',' || c == u'-' || c == QChar(0x2014)))
                    out.last().commaAfter = true;
            }
            ++i;
            continue;
        }
        const qsizetype begin = i;
        while (i < text.size() && isWordChar(text.at(i)))
            ++i;
        QString word = text.mid(begin, i - begin).toLower();
        // Replaced after lower-casing, so every word and every set above uses the ASCII
        // apostrophe.
        word.replace(QChar(0x2019), u'\'');
        out.append({hesitation(word), pendingBreak, false});
        pendingBreak = false;
    }
    return out;
}

// The words before a phrase that make it mean what it says: "what kind of", "do you know",
// "what I mean is".
bool meantLiterally(const QString& filler, const QString& before) {
    static const QSet<QString> determiners = {
        QStringLiteral("a"),    QStringLiteral("the"),   QStringLiteral("what"),
        QStringLiteral("this"), QStringLiteral("that"),  QStringLiteral("any"),
        QStringLiteral("some"), QStringLiteral("which"), QStringLiteral("every"),
        QStringLiteral("same"), QStringLiteral("one"),   QStringLiteral("no")};
    static const QSet<QString> asking = {
        QStringLiteral("do"),     QStringLiteral("did"),  QStringLiteral("don't"),
        QStringLiteral("didn't"), QStringLiteral("if"),   QStringLiteral("would"),
        QStringLiteral("let"),    QStringLiteral("will"), QStringLiteral("should")};
    // `before` is empty when punctuation precedes the phrase, so "What? Kind of" still counts as a
    // filler.
    if (filler == u"kind of" || filler == u"sort of")
        return determiners.contains(before);
    if (filler == u"you know")
        return asking.contains(before);
    if (filler == u"i mean")
        return before == u"what";
    return false;
}

} // namespace

QList<Tally> count(const QString& text) {
    struct Filler {
        QString name;
        QStringList words;
    };
    // Built once: each filler is split on spaces into the words it must match in a row.
    static const QList<Filler> fillers = [] {
        QList<Filler> list;
        for (std::string_view filler : SpeakingNorms::kFillers) {
            const QString name = QString::fromLatin1(filler.data(), qsizetype(filler.size()));
            list.append({name, name.split(QLatin1Char(' '))});
        }
        return list;
    }();
    // Indexed like kFillers, which fills `fillers` in the same order; its size must be a
    // compile-time constant.
    int counts[SpeakingNorms::kFillers.size()] = {};

    const QList<Word> all = words(text);
    for (qsizetype i = 0; i < all.size(); ++i) {
        // The previous word is context only when no punctuation separates it from this one.
        const QString before = i > 0 && !all.at(i).breakBefore ? all.at(i - 1).text : QString();
        for (qsizetype f = 0; f < fillers.size(); ++f) {
            const QStringList& phrase = fillers.at(f).words;
            if (i + phrase.size() > all.size() || all.at(i).text != phrase.first())
                continue;
            bool same = true;
            // Later words must follow with no punctuation between, so "you. Know" is not "you
            // know".
            for (qsizetype k = 1; k < phrase.size() && same; ++k)
                same = all.at(i + k).text == phrase.at(k) && !all.at(i + k).breakBefore;
            if (!same || meantLiterally(fillers.at(f).name, before))
                continue;
            // "like" is a filler set off by punctuation ("it was, like, down"; "like, twice"),
            // not a verb or a comparison ("I'd like", "looks like").
            if (fillers.at(f).name == u"like" && !all.at(i).breakBefore && !all.at(i).commaAfter)
                continue;
            ++counts[f];
            // Skips the phrase's remaining words so they are not counted again. The break stops
            // trying other fillers here, so the earliest matching filler in kFillers order wins at
            // a position.
            i += phrase.size() - 1;
            break;
        }
    }
    QList<Tally> tallies;
    for (qsizetype f = 0; f < fillers.size(); ++f)
        if (counts[f] > 0)
            tallies.append({fillers.at(f).name, counts[f]});
    // Tallies were appended in list order, so the stable sort keeps that order among equal counts.
    std::stable_sort(tallies.begin(), tallies.end(),
                     [](const Tally& a, const Tally& b) { return a.count > b.count; });
    return tallies;
}

// An empty `more` returns early and leaves `into` exactly as it was, unsorted or not. Otherwise
// counts merge by filler name, new fillers are appended, and the whole list is re-sorted.
void add(QList<Tally>& into, const QList<Tally>& more) {
    if (more.isEmpty())
        return;
    for (const Tally& tally : more) {
        auto it = std::find_if(into.begin(), into.end(),
                               [&](const Tally& t) { return t.filler == tally.filler; });
        if (it == into.end())
            into.append(tally);
        else
            it->count += tally.count;
    }
    // Ties keep the list's order: sort by count, then by place in the list.
    auto rank = [](const QString& filler) {
        // A linear search of kFillers; a filler not listed ranks after all listed ones.
        for (size_t i = 0; i < SpeakingNorms::kFillers.size(); ++i)
            if (QLatin1String(SpeakingNorms::kFillers[i].data(),
                              qsizetype(SpeakingNorms::kFillers[i].size())) == filler)
                return int(i);
        return int(SpeakingNorms::kFillers.size());
    };
    std::stable_sort(into.begin(), into.end(), [&](const Tally& a, const Tally& b) {
        return a.count != b.count ? a.count > b.count : rank(a.filler) < rank(b.filler);
    });
}

int total(const QList<Tally>& tallies) {
    int sum = 0;
    for (const Tally& t : tallies)
        sum += t.count;
    return sum;
}

} // namespace quillet::FillerWords
