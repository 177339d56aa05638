#pragma once

#include "bank/TranscriptLine.h"

namespace quillet {

// True when, among the last four lines of the transcript, both speakers said at least six
// distinct words each and more than three quarters of the smaller set were said by both:
// the microphone is hearing the call through loudspeakers.
bool headphoneOverlap(const QList<TranscriptLine>& lines);

inline constexpr char kHeadphoneWarningText[] =
    "headphone overlap — both channels hearing the same voice";

} // namespace quillet
