#pragma once

// Whether the interviewer's words ask something. A cue's words also turn up in what the
// interviewer tells ("We'll send the offer with your start date"); a card belongs only to a
// question. Recognizers that write no punctuation (PocketSphinx) are judged by the same forms.

#include "language/Sentences.h"

#include <QList>
#include <QStringView>

namespace quillet::QuestionForm {

// Whether one sentence asks: a question mark, or in one of its clauses an interrogative or an
// auxiliary that opens it ("what …", "how …", "do you …", "could you …"), or a request ("tell
// me …", "describe …", "walk me through …", "let's talk about …", "I'd love to hear …").
bool asks(const Sentence& sentence);

// Whether the sentence's words ask, whatever its mark: "We build for the long term?" asks only
// by its mark, which is enough to bring a cue's card but too little for a guess.
bool asksInWords(const Sentence& sentence);

// For each sentence of a line (Sentences::split or ofLines), whether it asks. A fragment after
// a sentence that asks carries its question on ("Tell me about a time you failed. A time you've
// failed."); a sentence that tells something of its own does not ("… Goals change, though.").
QList<bool> asking(const QList<Sentence>& sentences);

} // namespace quillet::QuestionForm
