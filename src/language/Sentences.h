#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace quillet {

// One sentence of what the interviewer said, as the recognizer wrote it.
struct Sentence {
    QString text;              // raw, without its closing mark
    bool questionMark = false; // it ended with "?"
    bool operator==(const Sentence&) const = default;
};

namespace Sentences {

// The sentences of a line, split where the recognizer wrote an end: ".", "?", "!" or a line
// break. A point between digits ("2.5") and an ellipsis ("biggest... weakness", a speaker
// trailing off) end nothing. Pieces with no letter or digit are dropped.
QList<Sentence> split(QStringView line);

// The sentences of consecutive lines of one speaker. A line's full stop is the pause the gate
// cut at, not a sentence end: the recognizer closes every utterance with one, so a question
// split by a breath ("What is your greatest." / "Weakness?") continues into the next line. A
// line that closed with "?" or "!" ended its sentence.
QList<Sentence> ofLines(const QStringList& lines);

} // namespace Sentences

} // namespace quillet
