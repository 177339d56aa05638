/*
 * Checks a list of answers for things a user should fix or know about, as issues of three
 * severities tagged with answer ids. lint runs the checks of each card, its beats, keys and cue
 * words, collecting who owns each normalized key and cue in two maps as it goes. It then compares
 * cues across answers for prefixes and reports keys shared by several answers. Last it sorts by
 * severity and then by answer id in Unicode scalar order; the stable sort keeps the order of
 * finding among issues with the same severity and id.
 */
#include "bank/BankLint.h"

#include "language/CommonWords.h"
#include "language/PhraseMatching.h"
#include "language/WordForms.h"

#include <QMap>
#include <QSet>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace quillet::BankLint {
namespace {

using Severity = Issue::Severity;

// Quotation marks and dash of the messages: “ ” —
const QString kOpenQuote = QString(QChar(0x201C));
const QString kCloseQuote = QString(QChar(0x201D));
const QString kDash = QString(QChar(0x2014));

// More beats than this draws a warning that the card needs scrolling.
constexpr qsizetype kMostBeatsWithoutScrolling = 6;
// The message below says "over 8 words"; it has to change with this number.
constexpr qsizetype kMostWordsPerBeat = 8;
// Compared after normalizing, so the count applies to the key as it is matched.
constexpr qsizetype kMostCharactersOfShortKey = 3;

QString quoted(const QString& text) {
    return kOpenQuote + text + kCloseQuote;
}

// Words of a beat as written: pieces between single spaces, empty pieces not counted; tabs
// and other whitespace are part of a word.
qsizetype wordCount(const QString& text) {
    // "tell  the story" counts 3 words, while "a\tb c" counts 2, since the tab joins a and b.
    return text.split(QLatin1Char(' '), Qt::SkipEmptyParts).size();
}

// User-perceived characters: a letter with a combining accent counts once.
qsizetype graphemeCount(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    // toNextBoundary returns -1 past the end, so empty text counts 0, and an "e" followed by a
    // combining accent counts 1.
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

// Character order is Unicode scalar order; plain UTF-16 order would put characters beyond
// U+FFFF before U+E000..U+FFFF.
bool characterLess(const QString& a, const QString& b) {
    // U+10000 is stored as the surrogates D800 DC00, which sort before U+E000 in UTF-16, but after
    // it by scalar value.
    const QList<uint> left = a.toUcs4();
    const QList<uint> right = b.toUcs4();
    return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end());
}

void lintBeats(const Answer& answer, QList<Issue>& issues,
               QMap<QString, QSet<QString>>& keyOwners) {
    auto add = [&](Severity severity, const QString& message) {
        issues.append({severity, answer.id, message});
    };
    for (const Beat& beat : answer.beats) {
        if (beat.keys.isEmpty())
            add(Severity::error, QStringLiteral("Beat ") + quoted(beat.text) +
                                     QStringLiteral(" has no keys ") + kDash +
                                     QStringLiteral(" it can never tick."));
        if (wordCount(beat.text) > kMostWordsPerBeat)
            add(Severity::warning,
                QStringLiteral("Beat ") + quoted(beat.text) + QStringLiteral(" is over 8 words ") +
                    kDash + QStringLiteral(" readable aloud means it will be read aloud."));
        for (const QString& key : beat.keys) {
            // Keys that normalize alike share one entry in keyOwners and are counted as the same
            // key.
            const QString normalizedKey = normalize(key);
            if (graphemeCount(normalizedKey) <= kMostCharactersOfShortKey)
                add(Severity::warning,
                    QStringLiteral("Key ") + quoted(key) + QStringLiteral(" is very short ") +
                        kDash +
                        QStringLiteral(" prefix matching over-ticks (a 3-letter key hits every "
                                       "word starting with it)."));
            // A set, so an answer that repeats a key still counts once toward the shared-key
            // report.
            keyOwners[normalizedKey].insert(answer.id);
        }
    }
}

// A cue that can never tell its question apart: a common word alone, or nothing but the words
// every question has.
void lintCueWords(const Answer& answer, const QString& cue, const QString& normalizedCue,
                  QList<Issue>& issues) {
    // An empty normalized cue draws no word warning here and is skipped by the prefix check as
    // well.
    if (normalizedCue.isEmpty())
        return;
    // The common-word test applies to a single word only; a phrase of several words goes to the
    // second test.
    if (!normalizedCue.contains(QLatin1Char(' ')) && CommonWords::contains(normalizedCue)) {
        issues.append({Severity::warning, answer.id,
                       QStringLiteral("Cue ") + quoted(cue) + QStringLiteral(" is a common word ") +
                           kDash +
                           QStringLiteral(" it brings the card up whenever it is said; add the "
                                          "words around it.")});
    } else if (WordForms::words(cue).isEmpty()) {
        issues.append({Severity::warning, answer.id,
                       QStringLiteral("Cue ") + quoted(cue) +
                           QStringLiteral(" holds only words every question has ") + kDash +
                           QStringLiteral(" it tells no question apart.")});
    }
}

void lintCues(const Answer& answer, QList<Issue>& issues, QMap<QString, QString>& cueOwners) {
    for (const QString& cue : answer.cues) {
        const QString normalizedCue = normalize(cue);
        lintCueWords(answer, cue, normalizedCue, issues);
        // The first answer to use a normalized cue owns it; a later answer using it gets the
        // warning, while an answer repeating its own cue gets none.
        const auto owner = cueOwners.constFind(normalizedCue);
        if (owner != cueOwners.constEnd() && *owner != answer.id) {
            issues.append({Severity::warning, answer.id,
                           QStringLiteral("Cue ") + quoted(cue) +
                               QStringLiteral(" also belongs to ") + quoted(*owner) +
                               QLatin1Char(' ') + kDash +
                               QStringLiteral(" the tie-break is arbitrary.")});
        } else {
            cueOwners.insert(normalizedCue, answer.id);
        }
    }
}

// The order of these checks fixes the order of an answer's issues, which the stable sort in lint
// keeps for issues of equal severity.
void lintAnswer(const Answer& answer, QList<Issue>& issues, QMap<QString, QSet<QString>>& keyOwners,
                QMap<QString, QString>& cueOwners) {
    if (answer.cues.isEmpty())
        issues.append({Severity::warning, answer.id,
                       QStringLiteral("No cues ") + kDash +
                           QStringLiteral(" this card can never surface by voice, picker only.")});
    if (answer.beats.isEmpty())
        issues.append({Severity::error, answer.id,
                       QStringLiteral("No beats ") + kDash + QStringLiteral(" an empty card.")});
    if (answer.beats.size() > kMostBeatsWithoutScrolling)
        issues.append({Severity::warning, answer.id,
                       QString::number(answer.beats.size()) + QStringLiteral(" beats ") + kDash +
                           QStringLiteral(" more than the fixed card shows without scrolling.")});
    lintBeats(answer, issues, keyOwners);
    lintCues(answer, issues, cueOwners);
}

// A cue that starts another answer's cue counts for its answer whenever the longer one is said:
// the card then depends on the count, and on a tie on bank order.
void lintCuePrefixes(const QList<Answer>& answers, QList<Issue>& issues) {
    struct Cue {
        QString id, text, normalized;
    };
    // Cues that normalize to nothing are left out, since an empty string starts every other cue.
    QList<Cue> cues;
    for (const Answer& answer : answers)
        for (const QString& cue : answer.cues)
            if (QString normalized = normalize(cue); !normalized.isEmpty())
                cues.append({answer.id, cue, std::move(normalized)});
    // Every ordered pair of cues from different answers is compared; the longer must be strictly
    // longer and begin with the shorter, and must also pass normalizedCueMatches. The issue goes
    // to the answer of the shorter cue.
    for (const Cue& shorter : std::as_const(cues))
        for (const Cue& longer : std::as_const(cues))
            if (shorter.id != longer.id && longer.normalized.size() > shorter.normalized.size() &&
                longer.normalized.startsWith(shorter.normalized) &&
                normalizedCueMatches(longer.normalized, shorter.normalized))
                issues.append({Severity::warning, shorter.id,
                               QStringLiteral("Cue ") + quoted(shorter.text) +
                                   QStringLiteral(" starts ") + quoted(longer.text) +
                                   QStringLiteral(" of ") + quoted(longer.id) + QLatin1Char(' ') +
                                   kDash +
                                   QStringLiteral(" saying the longer one counts for both "
                                                  "answers.")});
}

} // namespace

QString severityName(Issue::Severity severity) {
    switch (severity) {
    case Severity::error:
        return QStringLiteral("error");
    case Severity::warning:
        return QStringLiteral("warning");
    case Severity::info:
        return QStringLiteral("info");
    }
    // Reached only for a value outside the three named severities.
    return QStringLiteral("error");
}

QList<Issue> lint(const QList<Answer>& answers) {
    // An empty bank gives this one error, with the dash in place of an answer id, and no other
    // checks run.
    if (answers.isEmpty())
        return {{Severity::error, kDash, QStringLiteral("Bank is empty.")}};

    QList<Issue> issues;
    QMap<QString, QSet<QString>> keyOwners; // normalized key -> ids of the answers using it
    QMap<QString, QString> cueOwners;       // normalized cue -> id of the first answer with it
    for (const Answer& answer : answers)
        lintAnswer(answer, issues, keyOwners, cueOwners);
    lintCuePrefixes(answers, issues);

    // QMap walks keys in sorted order, so shared-key issues are appended key by key, and the
    // stable sort keeps that order among them.
    for (auto it = keyOwners.cbegin(); it != keyOwners.cend(); ++it) {
        // A key used by a single answer is not reported.
        if (it->size() < 2)
            continue;
        // QSet order is unspecified; sorting the ids makes the joined id list, e.g. "a, b", the
        // same on every run.
        QStringList ids(it->cbegin(), it->cend());
        std::sort(ids.begin(), ids.end(), characterLess);
        issues.append({Severity::info, ids.join(QStringLiteral(", ")),
                       QStringLiteral("Key ") + quoted(it.key()) +
                           QStringLiteral(" appears on multiple answers ") + kDash +
                           QStringLiteral(" fine, but know it.")});
    }

    // Shared-key issues carry the joined list as their id, so they sort by the first id in that
    // list.
    std::stable_sort(issues.begin(), issues.end(), [](const Issue& a, const Issue& b) {
        if (a.severity != b.severity)
            return a.severity < b.severity;
        return characterLess(a.answerID, b.answerID);
    });
    return issues;
}

} // namespace quillet::BankLint
