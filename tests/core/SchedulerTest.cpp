/*
 * Tests for the two Scheduler implementations. VirtualScheduler's clock moves only when the test
 * calls advance or runUntilIdle. EventLoopScheduler fires on the Qt event loop in real time. In
 * both, each task is tied to a context QObject and returns a TimerHandle that can cancel it, and
 * drained is emitted once nothing is left to run.
 */
#include "core/EventLoopScheduler.h"
#include "core/VirtualScheduler.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace quillet;

TEST(VirtualScheduler, RunsTasksInDueOrderWithTheClockAtEachDueTime) {
    const QDateTime start =
        QDateTime::fromString(QStringLiteral("2026-12-12T10:00:00Z"), Qt::ISODate);
    VirtualScheduler scheduler(start);
    QObject context;
    QStringList ran;
    auto record = [&](const char* name) {
        return [&, name] {
            ran << QStringLiteral("%1@%2").arg(QLatin1String(name)).arg(scheduler.elapsed());
        };
    };
    scheduler.schedule(2.0, &context, record("b"));
    scheduler.schedule(0.5, &context, record("a"));
    scheduler.schedule(2.0, &context, record("c")); // same due time: scheduling order
    // A negative delay is due at once, so this task runs first on the next advance, at elapsed
    // time 0.
    scheduler.schedule(-1.0, &context, record("now"));

    scheduler.advance(1.0);
    EXPECT_EQ(ran, (QStringList{"now@0", "a@0.5"}));
    // now() is the start time plus the virtual seconds advanced so far.
    EXPECT_EQ(scheduler.now(), start.addSecs(1));
    scheduler.advance(1.0);
    EXPECT_EQ(ran, (QStringList{"now@0", "a@0.5", "b@2", "c@2"}));
    EXPECT_EQ(scheduler.pendingCount(), 0);
}

TEST(VirtualScheduler, CancelledTasksAndTasksOfDestroyedContextsNeverRun) {
    VirtualScheduler scheduler;
    auto context = std::make_unique<QObject>();
    int runs = 0;
    TimerHandle cancelled = scheduler.schedule(1, context.get(), [&] { ++runs; });
    scheduler.schedule(1, context.get(), [&] { ++runs; });
    cancelled->cancel();
    EXPECT_EQ(scheduler.pendingCount(), 1);
    // Destroying the context drops its remaining task, so runUntilIdle runs nothing but still
    // emits drained once.
    context.reset();
    QSignalSpy drained(&scheduler, &Scheduler::drained);
    scheduler.runUntilIdle();
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(drained.count(), 1);
    cancelled->cancel(); // cancelling twice is harmless
    EXPECT_EQ(scheduler.pendingCount(), 0);
}

TEST(VirtualScheduler, TasksScheduledWhileRunningRunWhenDue) {
    VirtualScheduler scheduler;
    QObject context;
    QList<double> times;
    scheduler.schedule(1, &context, [&] {
        times << scheduler.elapsed();
        // A task scheduled from inside a running task is timed from the current virtual time: 1 +
        // 8 gives 9.
        scheduler.schedule(8, &context, [&] { times << scheduler.elapsed(); });
    });
    scheduler.runUntilIdle();
    EXPECT_EQ(times, (QList<double>{1.0, 9.0}));
}

TEST(EventLoopScheduler, FiresOnTheEventLoopAndHonoursCancel) {
    EventLoopScheduler scheduler;
    QObject context;
    QStringList ran;
    scheduler.schedule(0.02, &context, [&] { ran << "late"; });
    TimerHandle dropped = scheduler.schedule(0.01, &context, [&] { ran << "cancelled"; });
    // A zero delay still runs from the event loop rather than inside schedule, and it comes before
    // the 0.02 s task.
    scheduler.schedule(0, &context, [&] { ran << "first"; });
    dropped->cancel();
    QSignalSpy drained(&scheduler, &Scheduler::drained);
    // wait runs the event loop until drained is emitted, or fails after five seconds.
    ASSERT_TRUE(drained.wait(5000));
    EXPECT_EQ(ran, (QStringList{"first", "late"}));
    EXPECT_TRUE(dropped->isCancelled());
}
