#include "session/engine/MockTranscriptDriver.h"

#include "session/engine/SessionEngine.h"

#include <QPointer>

namespace quillet {

MockTranscriptDriver::~MockTranscriptDriver() {
    for (const TimerHandle& task : std::as_const(m_tasks))
        task->cancel();
}

void MockTranscriptDriver::play(const QList<Line>& lines, SessionEngine& engine) {
    for (const TimerHandle& task : std::as_const(m_tasks))
        task->cancel();
    m_tasks.clear();
    for (const Line& line : lines) {
        SessionEngine* target = &engine;
        m_tasks.append(m_scheduler.schedule(
            line.at, target, [target, line] { target->ingest(line.who, line.text); }));
    }
}

QList<MockTranscriptDriver::Line> demoScript() {
    using S = Speaker;
    return {
        {S::them,
         QStringLiteral(
             "So tell me about a time something broke in production and you had to handle it."),
         0.5},
        {S::me,
         QStringLiteral(
             "Sure. So we had a deploy go out one evening and almost immediately Sentry lit up."),
         3.0},
        {S::me,
         QStringLiteral(
             "We were throwing 500s on the auth path, so people literally couldn't log in."),
         6.0},
        {S::me,
         QStringLiteral("My instinct was to dig in, but I rolled back first. Stopped the bleeding, "
                        "confirmed green."),
         9.0},
        {S::me,
         QStringLiteral(
             "Then I reproduced it locally. Turned out a migration assumed a column was non-null."),
         13.0},
        {S::me, QStringLiteral("Uh, and yeah. That's basically it."), 17.0},
    };
}

} // namespace quillet
