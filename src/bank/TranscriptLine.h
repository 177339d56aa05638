#pragma once

#include "bank/Speaker.h"

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QUuid>

namespace quillet {

// When a line's speech began and how long it lasted, as the voice gate heard it.
struct SpeechSpan {
    QDateTime start;
    double seconds = 0;
    QDateTime end() const { return start.addMSecs(qint64(seconds * 1000.0)); }
    bool operator==(const SpeechSpan&) const = default;
};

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
