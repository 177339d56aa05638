#pragma once

#include "bank/AnswerBank.h"
#include "records/Conversation.h"

#include <QString>

namespace quillet {

// The session drawn over time as one inline SVG element: the interviewer's and the user's
// speech as bars on two lanes, each card as a labelled marker where it surfaced (its shape
// says how: a cue, a close wording, a pick by hand, a guess taken), each beat as a tick on the
// user's lane, wordings the cues missed and questions captured as unprepped as marks on the
// interviewer's. Colours come from the page's classes (tl-*), so the picture follows the
// page's light, dark and print styles; every mark carries a <title> for a reader's tooltip.
// Lines of an older log, without their speech, are drawn as thin strokes at their time.
namespace TimelineSvg {

inline constexpr int kWidth = 720;

QString draw(const Conversation& conversation, const QList<Answer>& answers);

// The class rules the drawing needs, for the page's style sheet.
QString styleRules();

} // namespace TimelineSvg

} // namespace quillet
