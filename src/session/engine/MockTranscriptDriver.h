#pragma once

#include "bank/Speaker.h"
#include "core/Scheduler.h"

#include <QList>
#include <QString>

namespace quillet {

class SessionEngine;

// Feeds a timed exchange of transcript lines into the session engine, as if they had been heard.
class MockTranscriptDriver {
public:
    struct Line {
        Speaker who = Speaker::them;
        QString text;
        double at = 0.0; // seconds from the start of the play
        // How long the words took to say, ending a moment before the line arrives as a heard
        // line would; 0: not known (the line is logged without its speech).
        double speechSeconds = 0.0;
        bool operator==(const Line&) const = default;
    };

    explicit MockTranscriptDriver(Scheduler& scheduler)
        : m_scheduler(scheduler) {}
    ~MockTranscriptDriver();

    // Stops what an earlier play still had pending, then schedules every line; all waits start
    // now, so `at` is measured from this call.
    void play(const QList<Line>& lines, SessionEngine& engine);

    const QList<TimerHandle>& tasks() const { return m_tasks; }

private:
    Scheduler& m_scheduler;
    QList<TimerHandle> m_tasks;
};

// The built-in demo: an interviewer question and an answer that stops early, at a natural
// pace, ending on a filler.
QList<MockTranscriptDriver::Line> demoScript();

} // namespace quillet
