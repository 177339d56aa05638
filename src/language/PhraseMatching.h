#pragma once

// The text comparison every part of the program shares: the matching of cues and beat keys,
// the headphone-overlap check, the bank lint and the transcription filter.

#include <QList>
#include <QString>

namespace quillet {

// Lower-cases with the full Unicode mapping (a word-final capital sigma becomes "ς"), turns every
// scalar that is not a letter, mark or number into a space, and joins the remaining pieces with
// single spaces. The result is in Unicode normalization form C, so that strings compare by
// canonical equivalence.
QString normalize(QStringView text);

// True when `phrase`, normalized, starts at a word start of the already normalized text; its
// inner words must be whole and its last word may begin a longer word ("lead" matches
// "leadership"). A phrase without letters or digits never matches.
bool phraseMatches(QStringView normalizedText, QStringView phrase);

// The same test against a normalized phrase, for callers that normalized it themselves.
bool normalizedPhraseMatches(QStringView normalizedText, QStringView normalizedPhrase);

// The test for a cue, which names a question: as normalizedPhraseMatches, but the phrase's last
// word may be completed only by an inflection ("remote work" is in "remote working", not in
// "remote workshop"; "team size 1" is not in "team size 15").
bool normalizedCueMatches(QStringView normalizedText, QStringView normalizedCue);

// Normalizes `text` once and tests the phrases in order.
bool anyPhraseMatches(QStringView text, const QList<QString>& phrases);

} // namespace quillet
