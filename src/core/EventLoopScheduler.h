#pragma once

#include "core/Scheduler.h"

namespace quillet {

// Real time: the system clock for timestamps and precise single-shot timers of the event
// loop (monotonic) for waits. Lives on the main thread.
class EventLoopScheduler final : public Scheduler {
    Q_OBJECT
public:
    explicit EventLoopScheduler(QObject* parent = nullptr);
    QDateTime now() const override;

protected:
    std::function<void()> arm(double seconds, std::function<void()> fire) override;
};

} // namespace quillet
