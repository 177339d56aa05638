#pragma once

#include <array>
#include <string_view>

namespace quillet::SpeakingNorms {

// Where an answer earns a remark in the debrief: an interview answer that runs past two and a
// half minutes loses its listener; one under half a minute rarely carries a story.
inline constexpr double kLongAnswerSeconds = 150.0;
inline constexpr double kShortAnswerSeconds = 30.0;

// The fillers counted in the user's answers, as spoken phrases (lower case, words apart), in
// the order a report lists ties. "um" and "uh" take their drawn-out spellings too ("umm",
// "uhh"); "like" and the phrases count only where they are fillers, which FillerWords decides
// from the words and punctuation around them.
inline constexpr std::array<std::string_view, 8> kFillers = {
    "um", "uh", "you know", "i mean", "sort of", "kind of", "basically", "like",
};

// How many fillers a report names for an answer: the most frequent.
inline constexpr int kWorstFillersNamed = 3;

} // namespace quillet::SpeakingNorms
