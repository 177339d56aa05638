#pragma once

#include "bank/AnswerBank.h"

#include <QSet>

namespace quillet {

// Indices of the beats any of whose keys is heard in `text` (a raw line).
QSet<int> coveredBeats(QStringView text, const QList<Beat>& beats);

} // namespace quillet
