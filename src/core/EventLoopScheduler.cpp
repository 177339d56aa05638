/*
 * Implements Scheduler with UTC system time and one single-shot QTimer for each wait, owned by the
 * scheduler and deleted once it fires or is cancelled.
 */
#include "core/EventLoopScheduler.h"

#include <QPointer>
#include <QTimer>

#include <cmath>

namespace quillet {

EventLoopScheduler::EventLoopScheduler(QObject* parent)
    : Scheduler(parent) {}

QDateTime EventLoopScheduler::now() const {
    return QDateTime::currentDateTimeUtc();
}

std::function<void()> EventLoopScheduler::arm(double seconds, std::function<void()> fire) {
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    connect(timer, &QTimer::timeout, this, [timer, fire = std::move(fire)] {
        timer->deleteLater();
        fire();
    });
    // NaN or infinite waits fire at once; 0.0004 s rounds up to 1 ms, so a timer never fires
    // early; huge waits are clamped to the int range.
    const double ms = std::isfinite(seconds) ? std::ceil(seconds * 1000.0) : 0.0;
    timer->start(static_cast<int>(std::clamp(ms, 0.0, double(std::numeric_limits<int>::max()))));
    QPointer<QTimer> guard(timer);
    // The QPointer makes a cancel after the timer is gone do nothing.
    return [guard] {
        if (guard) {
            guard->stop();
            guard->deleteLater();
        }
    };
}

} // namespace quillet
