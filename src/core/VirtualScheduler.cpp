/*
 * Simulates a clock as m_elapsed seconds after a fixed UTC start. Tasks sit in an ordered map
 * keyed by due time and arm sequence, so tasks due at the same time fire in the order they were
 * armed. Time moves only through advance and runUntilIdle. Both pop one due task at a time through
 * runFirstDueBy, so tasks armed by a fired task are seen on the next pass.
 */
#include "core/VirtualScheduler.h"

#include <QPointer>

#include <cmath>

namespace quillet {

VirtualScheduler::VirtualScheduler(QDateTime start, QObject* parent)
    : Scheduler(parent)
    , m_start(start.toUTC()) {}

QDateTime VirtualScheduler::now() const {
    // Rounds to whole milliseconds, so 0.0016 s elapsed adds 2 ms.
    return m_start.addMSecs(static_cast<qint64>(std::llround(m_elapsed * 1000.0)));
}

std::function<void()> VirtualScheduler::arm(double seconds, std::function<void()> fire) {
    // NaN, infinite and non-positive waits become zero, making the task due at the current virtual
    // time.
    const double wait = std::isfinite(seconds) && seconds > 0 ? seconds : 0.0;
    const Key key{m_elapsed + wait, m_sequence++};
    m_tasks.emplace(key, std::move(fire));
    QPointer<VirtualScheduler> self(this);
    return [self, key] {
        if (self)
            self->m_tasks.erase(key);
    };
}

bool VirtualScheduler::runFirstDueBy(double limit) {
    if (m_tasks.empty() || m_tasks.begin()->first.first > limit)
        return false;
    auto first = m_tasks.begin();
    m_elapsed = std::max(m_elapsed, first->first.first);
    // The task is removed before it fires, so it can arm new tasks or withdraw others without
    // invalidating this iterator.
    auto fire = std::move(first->second);
    m_tasks.erase(first);
    fire();
    return true;
}

void VirtualScheduler::advance(double seconds) {
    const double target = m_elapsed + std::max(0.0, seconds);
    while (runFirstDueBy(target)) {
    }
    // Once every task due by the target has run, the clock lands exactly on the target even if no
    // task was due: advance(5) from 10 leaves 15.
    m_elapsed = target;
}

void VirtualScheduler::runUntilIdle() {
    // Each pass jumps the clock to the earliest task, and tasks armed by fired tasks also run; the
    // loop ends only when the map is empty.
    while (!m_tasks.empty())
        runFirstDueBy(m_tasks.begin()->first.first);
}

} // namespace quillet
