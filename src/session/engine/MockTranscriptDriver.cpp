/*
 * Schedules each scripted line on the shared Scheduler to reach SessionEngine::ingest at its time,
 * with a speech span placed just before arrival, as a heard line would have. The handles are kept
 * so that a new play or the destructor cancels what is still pending.
 */
#include "session/engine/MockTranscriptDriver.h"

#include "session/engine/SessionEngine.h"

#include <QPointer>

namespace quillet {

namespace {
// From the end of speech to its line: the gate's closing silence and a quick decode.
constexpr double kHeardAfterSeconds = 0.6;
} // namespace

MockTranscriptDriver::~MockTranscriptDriver() {
    // Cancels pending lines so none fires into the engine once the driver is gone.
    for (const TimerHandle& task : std::as_const(m_tasks))
        task->cancel();
}

void MockTranscriptDriver::play(const QList<Line>& lines, SessionEngine& engine) {
    for (const TimerHandle& task : std::as_const(m_tasks))
        task->cancel();
    m_tasks.clear();
    for (const Line& line : lines) {
        SessionEngine* target = &engine;
        Scheduler* clock = &m_scheduler;
        // The closure holds the engine and scheduler by pointer and the line by copy, so the
        // script list need not outlive the call.
        m_tasks.append(m_scheduler.schedule(line.at, target, [target, clock, line] {
            std::optional<SpeechSpan> speech;
            if (line.speechSeconds > 0)
                speech = SpeechSpan{clock->now().addMSecs(
                                        -qint64((kHeardAfterSeconds + line.speechSeconds) * 1000)),
                                    line.speechSeconds};
            target->ingest(line.who, line.text, speech);
        }));
    }
}

QList<MockTranscriptDriver::Line> demoScript() {
    using S = Speaker;
    // Each entry is speaker, text, arrival second, speech seconds.
    return {
        {S::them,
         QStringLiteral(
             "So tell me about a time something broke in production and you had to handle it."),
         0.5, 3.6},
        {S::me,
         QStringLiteral(
             "Sure. So we had a deploy go out one evening and almost immediately Sentry lit up."),
         6.0, 4.5},
        {S::me,
         QStringLiteral(
             "We were throwing 500s on the auth path, so people literally couldn't log in."),
         10.5, 4.0},
        {S::me,
         QStringLiteral("My instinct was to dig in, but I rolled back first. Stopped the bleeding, "
                        "confirmed green."),
         15.0, 4.0},
        {S::me,
         QStringLiteral(
             "Then I reproduced it locally. Turned out a migration assumed a column was non-null."),
         19.5, 4.0},
        {S::me, QStringLiteral("Uh, and yeah. That's basically it."), 23.0, 2.8},
    };
}

} // namespace quillet
