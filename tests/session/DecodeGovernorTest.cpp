/*
 * Tests the decode governor, which is fed decode times and queue depths and gives at most one
 * verdict (slow decodes or backlog) until it is reset with a new budget.
 */
#include "session/DecodeGovernor.h"

#include <gtest/gtest.h>

#include <vector>

using namespace quillet;
using Reason = DecodeGovernor::Verdict::Reason;

// Decode times fed one by one (budget 0.5 s: a decode over 1.0 s is slow). The verdict comes
// on the third slow decode in a row, once; the figure is the worst decode so far.
TEST(DecodeGovernor, ThreeSlowDecodesInARowSayItOnce) {
    const struct {
        const char* name;
        std::vector<double> decodes;
        int verdictAt; // index of the decode that brings it; -1: none
        // This is the verdict's decodeP95. It is 0 when no verdict comes, because the loop's local
        // then keeps its starting value.
        double p95;
    } cases[] = {
        {"a slow streak", {0.3, 1.1, 1.2, 1.3}, 3, 1.3},
        {"a fast decode breaks the streak", {1.1, 1.2, 0.4, 1.1, 1.2}, -1, 0},
        {"twice the budget exactly is not slow", {1.0, 1.0, 1.0, 1.0}, -1, 0},
        {"only once per session", {1.5, 1.5, 2.0, 1.5, 1.5, 1.5, 1.5}, 2, 2.0},
        {"nonsense times are ignored", {1.5, -1, 1.5, 1.5}, 3, 1.5},
        {"fast throughout", {0.2, 0.3, 0.5, 0.9, 0.6}, -1, 0},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh governor with a budget of 0.5, so slow means over 1.0. In "a slow
        // streak", 1.1, 1.2 and 1.3 are slow, and the third of them, at index 3, brings the
        // verdict.
        DecodeGovernor governor(0.5);
        int at = -1;
        double p95 = 0;
        for (std::size_t i = 0; i < c.decodes.size(); ++i)
            if (const auto verdict = governor.decoded(c.decodes[i])) {
                EXPECT_EQ(at, -1) << c.name << ": a second verdict";
                EXPECT_EQ(verdict->reason, Reason::slowDecodes);
                at = int(i);
                p95 = verdict->decodeP95;
            }
        EXPECT_EQ(at, c.verdictAt) << c.name;
        EXPECT_DOUBLE_EQ(p95, c.p95) << c.name;
        // fellBehind stays set after the verdict, so it is true exactly for the cases that got
        // one.
        EXPECT_EQ(governor.fellBehind(), c.verdictAt >= 0) << c.name;
    }
}

TEST(DecodeGovernor, ABacklogPastTwoSaysItOnceAndANewSessionMaySayItAgain) {
    DecodeGovernor governor(0.5);
    for (int depth : {0, 1, 2, 1, 2, 0})
        EXPECT_FALSE(governor.backlog(depth)) << depth;
    EXPECT_TRUE(governor.decoded(0.4) == std::nullopt);
    // A depth of three is the first that brings a verdict, and its figure is the only decode so
    // far, 0.4.
    const auto verdict = governor.backlog(3);
    ASSERT_TRUE(verdict);
    EXPECT_EQ(verdict->reason, Reason::backlog);
    EXPECT_DOUBLE_EQ(verdict->decodeP95, 0.4);
    EXPECT_FALSE(governor.backlog(4));
    // Slow decodes after the backlog verdict bring nothing, because one verdict covers both
    // reasons until reset.
    EXPECT_FALSE(governor.decoded(5));
    EXPECT_FALSE(governor.decoded(5));
    EXPECT_FALSE(governor.decoded(5)) << "said already";

    // reset clears the verdict and sets the budget to 2.0, so slow now means over 4.0 and 3.9
    // never counts.
    governor.reset(2.0);
    EXPECT_FALSE(governor.fellBehind());
    EXPECT_DOUBLE_EQ(governor.budget(), 2.0);
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(governor.decoded(3.9)) << "under twice the new budget";
    const auto before = governor.backlog(3);
    ASSERT_TRUE(before);
    EXPECT_DOUBLE_EQ(before->decodeP95, 3.9);
}
