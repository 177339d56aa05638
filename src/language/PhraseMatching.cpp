#include "language/PhraseMatching.h"

#include "language/Inflection.h"

#include <string_view>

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

// Writes kept characters into a buffer as long as the input (the result is never longer),
// putting one space between pieces.
class Joiner {
public:
    explicit Joiner(qsizetype capacity)
        : m_out(capacity, Qt::Uninitialized)
        , m_begin(reinterpret_cast<char16_t*>(m_out.data()))
        , m_end(m_begin) {}
    void separator() { m_pendingSpace = m_end != m_begin; }
    void append(char16_t u) {
        if (m_pendingSpace) {
            *m_end++ = u' ';
            m_pendingSpace = false;
        }
        *m_end++ = u;
    }
    void appendPair(char16_t high, char16_t low) {
        append(high);
        *m_end++ = low;
    }
    QString take() {
        m_out.truncate(m_end - m_begin);
        return std::move(m_out);
    }

private:
    QString m_out;
    char16_t* m_begin;
    char16_t* m_end;
    bool m_pendingSpace = false;
};

// Unicode's case properties as the Final_Sigma rule of the full lower-case mapping uses them.
bool isCased(char32_t scalar) {
    return QChar::isLower(scalar) || QChar::isUpper(scalar) || QChar::isTitleCase(scalar);
}

bool isCaseIgnorable(char32_t scalar) {
    switch (QChar::category(scalar)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_Enclosing:
    case QChar::Other_Format:
    case QChar::Letter_Modifier:
    case QChar::Symbol_Modifier:
        return true;
    default:
        break;
    }
    switch (scalar) { // the word-inner punctuation (Word_Break MidLetter, MidNumLet, Single_Quote)
    case U'\'':
    case U'.':
    case U':':
    case U'\u00B7':
    case U'\u0387':
    case U'\u05F4':
    case U'\u2018':
    case U'\u2019':
    case U'\u2024':
    case U'\u2027':
    case U'\uFE13':
    case U'\uFE52':
    case U'\uFE55':
    case U'\uFF07':
    case U'\uFF0E':
    case U'\uFF1A':
        return true;
    default:
        return false;
    }
}

// Whether the nearest scalar that is not case-ignorable, looking back from before `at`
// (casedBefore) or forward from `at` (casedFrom), is cased; false when there is none.
bool casedBefore(QStringView text, qsizetype at) {
    while (at > 0) {
        char32_t scalar = text.at(--at).unicode();
        if (QChar::isLowSurrogate(scalar) && at > 0 && text.at(at - 1).isHighSurrogate())
            scalar = QChar::surrogateToUcs4(text.at(--at), QChar(char16_t(scalar)));
        if (!isCaseIgnorable(scalar))
            return isCased(scalar);
    }
    return false;
}

bool casedFrom(QStringView text, qsizetype at) {
    while (at < text.size()) {
        char32_t scalar = text.at(at++).unicode();
        if (QChar::isHighSurrogate(scalar) && at < text.size() && text.at(at).isLowSurrogate())
            scalar = QChar::surrogateToUcs4(QChar(char16_t(scalar)), text.at(at++));
        if (!isCaseIgnorable(scalar))
            return isCased(scalar);
    }
    return false;
}

// The full lower-case mapping. QString::toLower leaves out the one context-dependent rule:
// a capital sigma that ends a word ("ΟΔΟΣ") becomes the final form ς, not σ.
QString fullLowerCase(QStringView text) {
    constexpr char16_t kCapitalSigma = u'\u03A3';
    constexpr char16_t kFinalSigma = u'\u03C2';
    QString out = text.toString();
    for (qsizetype i = 0; i < text.size(); ++i)
        if (text.at(i) == kCapitalSigma && casedBefore(text, i) && !casedFrom(text, i + 1))
            out[i] = kFinalSigma;
    return out.toLower();
}

// A phrase that is plain lower-case ASCII words joined by single spaces is its own
// normalization; cues and keys are usually written that way, so matching skips the copy.
bool isNormalizedAscii(QStringView text) {
    char16_t previous = u' ';
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u == ' ') {
            if (previous == u' ')
                return false;
        } else if (!((u >= 'a' && u <= 'z') || (u >= '0' && u <= '9'))) {
            return false;
        }
        previous = u;
    }
    return previous != u' ' || text.isEmpty();
}

// Plain ASCII (most of what a speech recognizer writes in English) needs no case tables and
// is already in normal form C; it is written straight into the result's buffer.
QString normalizeAscii(QStringView text) {
    Joiner joiner(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 'A' && u <= 'Z')
            joiner.append(char16_t(u + ('a' - 'A')));
        else if ((u >= 'a' && u <= 'z') || (u >= '0' && u <= '9'))
            joiner.append(u);
        else
            joiner.separator();
    }
    return joiner.take();
}

} // namespace

QString normalize(QStringView text) {
    if (isAscii(text))
        return normalizeAscii(text);
    const QString lower = fullLowerCase(text); // "İ" becomes "i̇", a final "Σ" becomes "ς"
    Joiner joiner(lower.size());
    bool mayNeedComposing = false;
    for (qsizetype i = 0; i < lower.size(); ++i) {
        const char16_t u = lower.at(i).unicode();
        // Below U+0300 there are no combining marks and every character is already in form C.
        mayNeedComposing = mayNeedComposing || u >= 0x300;
        if (QChar::isHighSurrogate(u) && i + 1 < lower.size() && lower.at(i + 1).isLowSurrogate()) {
            const char16_t low = lower.at(++i).unicode();
            if (keepsScalar(QChar::surrogateToUcs4(u, low)))
                joiner.appendPair(u, low);
            else
                joiner.separator();
        } else if (!QChar::isSurrogate(u) && keepsScalar(u)) {
            joiner.append(u);
        } else {
            joiner.separator(); // lone surrogates count as non-letters
        }
    }
    QString out = joiner.take();
    return mayNeedComposing ? out.normalized(QString::NormalizationForm_C) : out;
}

namespace {

// Whether `accept` takes one of the places where `needle` starts a word of `text` (the start of
// the text or after a space). (The standard library's search is several times faster than
// Qt's on short texts.)
template <typename Accept> bool anyWordStart(QStringView text, QStringView needle, Accept accept) {
    const std::u16string_view haystack(text.utf16(), size_t(text.size()));
    const std::u16string_view sought(needle.utf16(), size_t(needle.size()));
    for (size_t from = 0;;) {
        const size_t at = haystack.find(sought, from);
        if (at == std::u16string_view::npos)
            return false;
        if ((at == 0 || haystack[at - 1] == u' ') && accept(qsizetype(at)))
            return true;
        from = at + 1;
    }
}

} // namespace

bool normalizedPhraseMatches(QStringView text, QStringView phrase) {
    // Equivalent to (" " + text).contains(" " + phrase).
    return !phrase.isEmpty() && anyWordStart(text, phrase, [](qsizetype) { return true; });
}

bool normalizedCueMatches(QStringView text, QStringView cue) {
    if (cue.isEmpty())
        return false;
    const qsizetype lastSpace = cue.lastIndexOf(u' ');
    const QStringView lastWord = cue.mid(lastSpace + 1);
    // Inflections may change a final "y" or "e" ("priority" → "priorities", "code" → "coding"):
    // the text is searched for the cue without it, and the word found is then checked whole.
    const bool mayChange =
        lastWord.size() > 2 && (lastWord.endsWith(u'y') || lastWord.endsWith(u'e'));
    const QStringView searched = mayChange ? cue.chopped(1) : cue;
    return anyWordStart(text, searched, [&](qsizetype at) {
        const qsizetype wordStart = at + lastSpace + 1;
        qsizetype wordEnd = text.indexOf(u' ', at + searched.size());
        if (wordEnd < 0)
            wordEnd = text.size();
        const QStringView word = text.mid(wordStart, wordEnd - wordStart);
        return word == lastWord || Inflection::inflects(word, lastWord);
    });
}

bool phraseMatches(QStringView normalizedText, QStringView phrase) {
    if (isNormalizedAscii(phrase))
        return normalizedPhraseMatches(normalizedText, phrase);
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
