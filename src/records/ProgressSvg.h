#pragma once

#include "bank/AnswerBank.h"
#include "records/AnswerProgress.h"

#include <QString>

namespace quillet {

// Each answer's progress over the logged sessions as one inline SVG: a row per answer with its
// question, the share of beats said each time (a line over 0 to 100 %) and the pace (a line,
// with the latest figure). Colours come from the page's classes (pg-*).
namespace ProgressSvg {

QString draw(const QList<AnswerProgress>& progress, const QList<Answer>& answers);
QString styleRules();

} // namespace ProgressSvg

} // namespace quillet
