#pragma once

#include "core/Scheduler.h"

#include <cstdint>
#include <map>

namespace quillet {

// Virtual time: nothing happens until the owner advances the clock, and then every task
// that falls due runs in order of its due time (ties in order of scheduling), with now()
// reading that due time while it runs. Used by tests and by --virtual-time runs.
class VirtualScheduler final : public Scheduler {
    Q_OBJECT
public:
    explicit VirtualScheduler(QDateTime start = QDateTime::currentDateTimeUtc(),
                              QObject* parent = nullptr);

    QDateTime now() const override;
    double elapsed() const { return m_elapsed; }

    // Moves the clock forward by `seconds`, running every task due on the way.
    void advance(double seconds);
    // Runs tasks in due order, moving the clock, until none is pending.
    void runUntilIdle();

protected:
    std::function<void()> arm(double seconds, std::function<void()> fire) override;

private:
    using Key = std::pair<double, std::uint64_t>;
    bool runFirstDueBy(double limit);

    QDateTime m_start;
    double m_elapsed = 0.0;
    std::uint64_t m_sequence = 0;
    std::map<Key, std::function<void()>> m_tasks;
};

} // namespace quillet
