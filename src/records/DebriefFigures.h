#pragma once

#include "records/AnswerFigures.h"
#include "records/AnswerProgress.h"
#include "records/Conversation.h"

#include <QJsonObject>

namespace quillet {

// What a debrief shows beyond the questions and beats: the session in time, the figures of each
// answer and of the session, and each answer's progress over the logs folder.
struct DebriefFigures {
    Conversation conversation;
    SessionFigures figures;
    QList<AnswerProgress> progress;

    // From one log's records; `captured` are the questions filed as unprepped (any time: those
    // of the session are kept), `progress` is left for the caller.
    static DebriefFigures of(const QList<SessionRecord>& records,
                             const QList<Conversation::Mark>& captured = {});
};

namespace Debrief {

// The report's parts made of these figures, each appended to `out`.
void appendTimeline(QString& out, const DebriefFigures& f, const QList<Answer>& answers);
void appendSessionFigures(QString& out, const DebriefFigures& f);
void appendAnswerFigures(QString& out, const DebriefFigures& f, const QList<Answer>& answers);
void appendProgress(QString& out, const DebriefFigures& f, const QList<Answer>& answers);
void appendTranscript(QString& out, const DebriefFigures& f, const QList<Answer>& answers);
// The style sheet's rules for them.
QString figuresStyleRules();

// The figures as JSON for scripts: the session, each answer, the progress, the timeline's
// events. Seconds are numbers, times ISO 8601; unknown figures are null.
QJsonObject figuresJson(const QString& name, const DebriefFigures& f, const QList<Answer>& answers);

} // namespace Debrief

} // namespace quillet
