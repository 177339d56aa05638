/*
 * Wraps each task in a Timer shared by the returned handle and the armed callback. A pending count
 * goes up once per task and drops once when the task fires or is cancelled, and drained is emitted
 * when the count reaches zero.
 */
#include "core/Scheduler.h"

#include <QPointer>

namespace quillet {

void Timer::cancel() {
    // These flags keep the count from dropping twice for one task: cancelling after firing, or
    // cancelling a second time, does nothing.
    if (m_cancelled || m_finished)
        return;
    m_cancelled = true;
    if (auto withdraw = std::exchange(m_onCancel, nullptr))
        withdraw();
}

TimerHandle Scheduler::schedule(double seconds, QObject* context, Action action) {
    auto timer = std::make_shared<Timer>();
    ++m_pending;
    QPointer<QObject> guard(context);
    // The armed callback holds the task until it fires; the handle only observes it.
    auto fire = [this, timer, guard, action = std::move(action)] {
        if (timer->m_cancelled || timer->m_finished)
            return;
        timer->m_finished = true;
        timer->m_onCancel = nullptr;
        // A destroyed context skips the action, but the task still settles and leaves the pending
        // count.
        if (guard)
            action();
        settle();
    };
    auto withdraw = arm(seconds, std::move(fire));
    QPointer<Scheduler> self(this);
    timer->m_onCancel = [self, withdraw = std::move(withdraw)] {
        // The scheduler may be destroyed before the handle is cancelled; then there is nothing to
        // withdraw or count.
        if (!self)
            return;
        withdraw();
        self->settle();
    };
    return timer;
}

void Scheduler::settle() {
    if (--m_pending == 0)
        emit drained();
}

} // namespace quillet
