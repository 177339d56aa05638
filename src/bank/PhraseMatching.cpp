/*
 * Matches spoken text against bank phrases by reducing both to one form: lowercase, with letters,
 * marks and digits kept, each run of anything else collapsed to one space, no space at either end,
 * then normal form C. A phrase matches when its form occurs in the text's at the start or right
 * after a space, so it must begin on a word boundary but may end inside a word ("cat" matches
 * "catalog"). anyPhraseMatches normalizes the text once and each phrase on every call.
 */
#include "bank/PhraseMatching.h"

namespace quillet {
namespace {

bool keepsScalar(char32_t scalar) {
    switch (QChar::category(scalar)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return true;
    default:
        return false;
    }
}

bool isAscii(QStringView text) {
    for (QChar c : text)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

// Appends a kept piece, putting one space between pieces.
struct Joiner {
    QString out;
    bool pendingSpace = false;
    // A separator before any kept character sets no space, and several in a row still give one;
    // the space is written only by the next append, so the output never ends with one.
    void separator() { pendingSpace = !out.isEmpty(); }
    void append(QChar c) {
        if (pendingSpace) {
            out.append(QLatin1Char(' '));
            pendingSpace = false;
        }
        out.append(c);
    }
};

// Plain ASCII (most of what a speech recognizer writes in English) needs no case tables and
// is already in normal form C.
QString normalizeAscii(QStringView text) {
    // Example: "Hello,  World!" becomes "hello world".
    Joiner joiner;
    joiner.out.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 'A' && u <= 'Z')
            joiner.append(QChar(char16_t(u + ('a' - 'A'))));
        else if ((u >= 'a' && u <= 'z') || (u >= '0' && u <= '9'))
            joiner.append(c);
        else
            joiner.separator();
    }
    return joiner.out;
}

} // namespace

QString normalize(QStringView text) {
    if (isAscii(text))
        return normalizeAscii(text);
    // The whole string is lowercased before the scan because a full mapping can change its length.
    const QString lower = text.toString().toLower(); // full mapping: "İ" becomes "i̇"
    Joiner joiner;
    joiner.out.reserve(lower.size());
    for (qsizetype i = 0; i < lower.size(); ++i) {
        const QChar c = lower.at(i);
        // A valid surrogate pair is classified as one scalar and kept or dropped as a pair.
        if (c.isHighSurrogate() && i + 1 < lower.size() && lower.at(i + 1).isLowSurrogate()) {
            const QChar low = lower.at(i + 1);
            if (keepsScalar(QChar::surrogateToUcs4(c, low))) {
                joiner.append(c);
                joiner.out.append(low);
            } else {
                joiner.separator();
            }
            ++i;
        } else if (!c.isSurrogate() && keepsScalar(c.unicode())) {
            joiner.append(c);
        } else {
            joiner.separator(); // lone surrogates count as non-letters
        }
    }
    // Composing after filtering joins kept marks to their letters, so "e" followed by a combining
    // accent ends as one character.
    return joiner.out.normalized(QString::NormalizationForm_C);
}

bool normalizedPhraseMatches(QStringView text, QStringView phrase) {
    // An empty phrase would otherwise match every text at position 0.
    if (phrase.isEmpty())
        return false;
    // Equivalent to (" " + text).contains(" " + phrase): a hit must start the text or follow a
    // space.
    for (qsizetype from = 0;;) {
        // Example: text "scatter cat", phrase "cat": the hit at 1 follows "s", so the search
        // resumes at 2 and the hit at 8 follows a space, which matches.
        const qsizetype at = text.indexOf(phrase, from);
        if (at < 0)
            return false;
        if (at == 0 || text.at(at - 1) == QLatin1Char(' '))
            return true;
        from = at + 1;
    }
}

bool phraseMatches(QStringView normalizedText, QStringView phrase) {
    // Only the phrase is normalized here; the text must already be normalized.
    return normalizedPhraseMatches(normalizedText, normalize(phrase));
}

bool anyPhraseMatches(QStringView text, const QList<QString>& phrases) {
    const QString normalized = normalize(text);
    for (const QString& phrase : phrases)
        if (phraseMatches(normalized, phrase))
            return true;
    return false;
}

} // namespace quillet
