#pragma once

// The inflections of English words: plural and third person (-s, -es, -ies), past (-ed, -d,
// -ied), -ing, and the comparative and superlative of adjectives (-er, -est). Derivations
// (-ly, -ion, -ment, the -er of a doer) are other words and are never undone: "remote work" is
// asked in "remote working", not in "remote workshop"; "experience" is not "experiment".

#include <QString>
#include <QStringList>
#include <QStringView>

namespace quillet::Inflection {

// The words `word` (normalized) may inflect, most likely first; empty when it inflects none.
// Candidates are checked against the dictionary when it is installed.
QStringList bases(QStringView word);

// Whether `word` is `base` or one of its inflections.
bool inflects(QStringView word, QStringView base);

// The base of an irregular past or participle ("led" → "lead"); empty for any other word.
QString irregularBase(QStringView word);

// The word's base form: the irregular base, else the first of bases(), else the word itself.
QString baseForm(QStringView word);

} // namespace quillet::Inflection
