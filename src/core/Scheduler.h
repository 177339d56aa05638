#pragma once

#include <QDateTime>
#include <QObject>

#include <functional>
#include <memory>

namespace quillet {

// A cancellable task waiting on the scheduler. Cancelling is final: a cancelled task never
// runs, even if its wait is already over.
class Timer {
public:
    void cancel();
    bool isCancelled() const { return m_cancelled; }
    bool isFinished() const { return m_finished; }

private:
    friend class Scheduler;
    std::function<void()> m_onCancel;
    bool m_cancelled = false;
    bool m_finished = false;
};

using TimerHandle = std::shared_ptr<Timer>;

// The one source of time for the engine: the wall clock for timestamps, and delayed tasks
// on the main thread. Production runs on the event loop; tests and the command line's
// --virtual-time run on virtual time that advances only when told to.
class Scheduler : public QObject {
    Q_OBJECT
public:
    using Action = std::function<void()>;

    // Current wall-clock time, in UTC.
    virtual QDateTime now() const = 0;

    // Runs `action` on the main thread after `seconds` (zero or less: as soon as possible),
    // unless cancelled first or `context` has been destroyed by then. A task that has not
    // run yet keeps counting as pending even if its handle is dropped.
    TimerHandle schedule(double seconds, QObject* context, Action action);

    // Tasks scheduled and neither run nor cancelled.
    int pendingCount() const { return m_pending; }

signals:
    // The last pending task has run or been cancelled.
    void drained();

protected:
    using QObject::QObject;

    // Arranges for `fire` to be called after `seconds`; returns how to withdraw it.
    virtual std::function<void()> arm(double seconds, std::function<void()> fire) = 0;

private:
    void settle();
    int m_pending = 0;
};

} // namespace quillet
