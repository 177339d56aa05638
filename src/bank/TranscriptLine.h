#pragma once

#include "bank/Speaker.h"

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QUuid>

namespace quillet {

// One line of the live transcript. Never written to a file: the session log has its own
// records.
struct TranscriptLine {
    QUuid id;
    Speaker who = Speaker::them;
    QString text;
    QDateTime at;
    bool operator==(const TranscriptLine&) const = default;
};

} // namespace quillet

Q_DECLARE_METATYPE(quillet::TranscriptLine)
