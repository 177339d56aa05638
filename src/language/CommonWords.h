#pragma once

#include <QStringView>

namespace quillet::CommonWords {

// Whether a normalized word is so common in an interview's talk ("team", "work", "project",
// "time", and English's most frequent words) that, as a cue of its own, it would bring its card
// up for half of what the interviewer says.
bool contains(QStringView word);

} // namespace quillet::CommonWords
