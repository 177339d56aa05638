/*
 * Indexes every cue of every answer as lists of word forms, keyed by the first form, once as
 * written and once for each adjacent pair joined into one form. counts() walks a sentence's words,
 * looks up the variants starting at each word's form or its joined form, and counts each matching
 * cue once per answer. bestMatch() splits text into sentences, sums their counts and picks the
 * answer from the totals.
 */
#include "session/engine/CloseMatching.h"

#include "session/engine/TextMatching.h"

#include "language/Sentences.h"

#include <QSet>

namespace quillet {

namespace {

// Whether `forms` from its `next` form on continue the text from word `at`, a text word
// standing for one form or two words written apart for one.
bool continues(const QStringList& forms, qsizetype next, const QList<WordForms::Word>& text,
               qsizetype at) {
    // Every form consumed: the cue matched.
    if (next == forms.size())
        return true;
    if (at >= text.size())
        return false;
    // First route: this text word is the next form; the recursion backtracks to the joined route
    // if the rest fails.
    if (text[at].form == forms[next] && continues(forms, next + 1, text, at + 1))
        return true;
    // Second route: the text's two words written apart stand for one cue form. Text "co worker"
    // matches the cue form "coworker" and skips two words.
    return !text[at].joinedNext.isEmpty() && text[at].joinedNext == forms[next] &&
           continues(forms, next + 1, text, at + 2);
}

} // namespace

CloseMatcher::CloseMatcher(const QList<Answer>& answers) {
    for (qsizetype a = 0; a < answers.size(); ++a) {
        for (qsizetype c = 0; c < answers[a].cues.size(); ++c) {
            const QList<WordForms::Word> words = WordForms::words(answers[a].cues[c]);
            if (words.isEmpty())
                continue; // nothing but left-out words: only the exact test can match it
            QStringList forms;
            for (const WordForms::Word& word : words)
                forms.append(word.form);
            // A cue whose words are all left out has no variant here.
            m_byFirstForm[forms.first()].append({a, c, forms});
            // The cue's "co worker" is the text's "coworker".
            for (qsizetype k = 0; k + 1 < words.size(); ++k) {
                if (words[k].joinedNext.isEmpty())
                    continue;
                // For the cue "co worker lunch" at k = 0 this builds ["coworker", "lunch"], so
                // text written "coworker lunch" matches too.
                QStringList joined = forms.mid(0, k);
                joined.append(words[k].joinedNext);
                joined.append(forms.mid(k + 2));
                m_byFirstForm[joined.first()].append({a, c, joined});
            }
        }
    }
}

qsizetype CloseMatcher::bestMatch(QStringView text) const {
    if (m_byFirstForm.isEmpty())
        return -1;
    CueCounts total;
    // Counting per sentence keeps a cue from matching across a sentence end.
    for (const Sentence& sentence : Sentences::split(text))
        addCounts(total, counts(sentence.text));
    return mostMatchedAnswer(total);
}

CueCounts CloseMatcher::counts(QStringView text) const {
    if (m_byFirstForm.isEmpty())
        return {};
    const QList<WordForms::Word> words = WordForms::words(text);
    // A cue found at two positions, or through both its written and joined variants, still adds
    // one.
    QSet<std::pair<qsizetype, qsizetype>> matched; // (answer, cue): each cue counts once
    CueCounts counts;
    const auto tryVariants = [&](const QString& first, qsizetype at) {
        const auto it = m_byFirstForm.constFind(first);
        if (it == m_byFirstForm.cend())
            return;
        for (const Variant& variant : *it) {
            const std::pair key{variant.answer, variant.cue};
            if (!matched.contains(key) && continues(variant.forms, 0, words, at)) {
                matched.insert(key);
                ++counts[variant.answer];
            }
        }
    };
    for (qsizetype at = 0; at < words.size(); ++at) {
        tryVariants(words[at].form, at);
        // Also tries variants starting with this word joined to the next, skipping the lookup when
        // the joined form equals the word's own.
        if (!words[at].joinedNext.isEmpty() && words[at].joinedNext != words[at].form)
            tryVariants(words[at].joinedNext, at);
    }
    return counts;
}

} // namespace quillet
