/*
 * Tests for SerialQueue: jobs posted from the caller run one at a time on a worker thread, in the
 * order they were posted. sync waits until its job has run, and destroying the queue finishes
 * every job already posted.
 */
#include "core/SerialQueue.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace quillet;

TEST(SerialQueue, RunsJobsOffTheCallerInSubmissionOrder) {
    std::vector<int> order;
    std::thread::id worker;
    SerialQueue queue("test.queue");
    for (int i = 0; i < 1000; ++i)
        queue.post([&order, i] { order.push_back(i); });
    // sync runs after all earlier posts, so once it returns all 1000 jobs are done and order can
    // be read without a lock.
    queue.sync([&] { worker = std::this_thread::get_id(); });
    ASSERT_EQ(order.size(), 1000u);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(order[size_t(i)], i);
    EXPECT_NE(worker, std::this_thread::get_id());
}

TEST(SerialQueue, DestructionRunsEverythingAlreadySubmitted) {
    int ran = 0;
    {
        SerialQueue queue("test.queue");
        // The slow first job keeps the other 100 jobs still queued when the destructor starts.
        queue.post([] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); });
        for (int i = 0; i < 100; ++i)
            queue.post([&ran] { ++ran; });
    }
    EXPECT_EQ(ran, 100);
}

TEST(SerialQueue, SyncFromInsideTheQueueDoesNotDeadlock) {
    SerialQueue queue("test.queue");
    bool inner = false;
    // The inner sync is issued from the worker itself and must complete rather than wait for the
    // very job that is running it.
    queue.sync([&] { queue.sync([&] { inner = true; }); });
    EXPECT_TRUE(inner);
}
