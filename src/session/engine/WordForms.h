#pragma once

// Words reduced to the forms a question keeps however it is worded: the Snowball English stem,
// numbers as digits, contractions spelled out, and the words that change nothing of what is
// asked (articles, possessives, auxiliaries, fillers) left out.

#include <QList>
#include <QSet>
#include <QString>
#include <QStringView>

namespace quillet::WordForms {

// One kept word of a text.
struct Word {
    QString form;       // its stem
    QString joinedNext; // the stem of it written together with the next kept word ("co" +
                        // "worker" = "cowork"); empty for the last word and for numbers
    bool operator==(const Word&) const = default;
};

// The kept words of a raw text, in order.
QList<Word> words(QStringView text);

// The forms of the kept words, in order.
QStringList forms(QStringView text);

// Every form of the text: each kept word's, and each pair written together.
QSet<QString> formsOf(QStringView text);

// The forms of `text` that carry what it is about: the kept words without the question's
// frame ("tell", "me", "how", "you", …).
QStringList contentForms(QStringView text);

// True for a word, normalized, that is left out when comparing word forms.
bool isIgnored(QStringView word);

// The Snowball English stem of a normalized word.
QString stem(QStringView word);

} // namespace quillet::WordForms
