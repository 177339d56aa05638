#pragma once

#include "bank/AnswerBank.h"

#include <QMetaType>
#include <QSet>

namespace quillet {

// The result of one rehearsal.
struct RehearsalSummary {
    Answer answer;
    QSet<int> covered;
    double duration = 0.0; // seconds
    // Whether any of the user's speech reached the rehearsal: without it (a muted or dead
    // microphone) nothing was dropped, nothing was heard.
    bool heardUser = false;
    bool operator==(const RehearsalSummary&) const = default;
};

} // namespace quillet

Q_DECLARE_METATYPE(quillet::RehearsalSummary)
