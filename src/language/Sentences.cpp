/*
 * Splits recognizer text into sentences. endsSentence decides, one character at a time, whether a
 * mark closes a sentence, and split cuts a single line at those marks. ofLines then joins the
 * splits of consecutive lines whenever a line ended only with a full stop. A sentence keeps its
 * question mark as a flag, not in its text, and a piece with no letter or digit never becomes a
 * sentence.
 */
#include "language/Sentences.h"

namespace quillet::Sentences {

namespace {

bool hasWordCharacter(QStringView text) {
    for (QChar c : text)
        if (c.isLetterOrNumber())
            return true;
    return false;
}

// Besides "?", "!" and line breaks, the fullwidth question mark and the paragraph separator end a
// sentence. A full stop, or an ideographic full stop, ends one only when it is not between two
// digits and has no full stop beside it, so each point of "..." ends nothing.
bool endsSentence(QStringView line, qsizetype at) {
    const QChar c = line.at(at);
    if (c == u'?' || c == u'!' || c == u'\n' || c == u'\r' || c == u'\u2029' || c == u'\uFF1F')
        return true;
    if (c != u'.' && c != u'\u3002')
        return false;
    const QChar before = at > 0 ? line.at(at - 1) : QChar();
    const QChar after = at + 1 < line.size() ? line.at(at + 1) : QChar();
    if (before.isDigit() && after.isDigit())
        return false; // "2.5 years"
    if (before == u'.' || after == u'.')
        return false; // an ellipsis: the speaker trailed off mid-sentence
    return true;
}

} // namespace

QList<Sentence> split(QStringView line) {
    QList<Sentence> out;
    qsizetype start = 0;
    // Example: in "Really!?" the "!" closes "Really" without a mark, and the empty piece before
    // "?" then sets the flag on "Really". An empty piece with no sentence before it is simply
    // lost.
    const auto close = [&](qsizetype end, bool question) {
        const QStringView piece = line.mid(start, end - start);
        if (hasWordCharacter(piece))
            out.append({piece.trimmed().toString(), question});
        else if (question && !out.isEmpty())
            out.last().questionMark = true; // "Why?!" or "… weakness ?"
    };
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line.at(i) == u'\u2026')
            continue; // the ellipsis character, as above
        if (!endsSentence(line, i))
            continue;
        const QChar c = line.at(i);
        close(i, c == u'?' || c == u'\uFF1F');
        start = i + 1;
    }
    // What follows the last mark closes without a question mark; a line with no word characters
    // yields an empty list.
    close(line.size(), false);
    return out;
}

QList<Sentence> ofLines(const QStringList& lines) {
    QList<Sentence> out;
    // Starts true so that the first line never merges into nothing; a line that splits into
    // nothing is skipped and leaves the flag as it was.
    bool ended = true;
    for (const QString& line : lines) {
        QList<Sentence> next = split(line);
        if (next.isEmpty())
            continue;
        if (!out.isEmpty() && !ended) {
            Sentence& last = out.last();
            // Example: "What is your greatest." then "Weakness?" gives one sentence, "What is your
            // greatest Weakness", flagged as a question because either half had the mark.
            last.text += QLatin1Char(' ') + next.first().text;
            last.questionMark = last.questionMark || next.first().questionMark;
            next.removeFirst();
        }
        out.append(std::move(next));
        // A question's or an exclamation's mark is the recognizer hearing the voice close.
        const QString closing = line.trimmed();
        ended = closing.endsWith(u'?') || closing.endsWith(u'!');
    }
    return out;
}

} // namespace quillet::Sentences
