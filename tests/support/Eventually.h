#pragma once

#include <QTest>

#include <gtest/gtest.h>

// Waiting for something the event loop brings about, for GoogleTest. Qt's QTRY_VERIFY and
// QTRY_COMPARE report to a QTestLib run, which these tests are not: on failure they would only
// return from the test, which then passes. These spin the event loop until the condition holds
// or the time (default 5 s) is up, and fail the test otherwise.
#define ASSERT_EVENTUALLY_FOR(condition, milliseconds)                                             \
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(condition); }, milliseconds))                    \
        << "still false after " << (milliseconds) << " ms: " #condition

#define ASSERT_EVENTUALLY(condition) ASSERT_EVENTUALLY_FOR(condition, 5000)

#define ASSERT_EVENTUALLY_EQ(actual, expected)                                                     \
    do {                                                                                           \
        (void)QTest::qWaitFor([&] { return (actual) == (expected); }, 5000);                       \
        ASSERT_EQ(actual, expected);                                                               \
    } while (false)
