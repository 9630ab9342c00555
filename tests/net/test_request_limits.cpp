/*
 * Checks the request limit helpers: atLeastOneSecond lifts each seconds field under one to exactly
 * one and passes the stop flag pointer through, isStopRequested reports a stop only when the flag
 * it points at is raised, and deadlineFor keeps even the largest total limit in the future.
 */
#include "TransferWatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <limits>

using namespace net;

namespace {

TEST(RequestLimitBounds, ValuesBelowOneSecondAreTakenAsOne)
{
    const std::atomic<bool> flag{false};
    // Zero and negative values both become 1, while 7, 8 and 9 below come back unchanged.
    const RequestLimits bounded = atLeastOneSecond(RequestLimits{0, -5, -1, &flag});
    EXPECT_EQ(bounded.connectSeconds, 1);
    EXPECT_EQ(bounded.idleSeconds, 1);
    EXPECT_EQ(bounded.totalSeconds, 1);
    EXPECT_EQ(bounded.stopRequested, &flag);

    const RequestLimits kept = atLeastOneSecond(RequestLimits{7, 8, 9});
    EXPECT_EQ(kept.connectSeconds, 7);
    EXPECT_EQ(kept.idleSeconds, 8);
    EXPECT_EQ(kept.totalSeconds, 9);
}

TEST(RequestLimitBounds, StopIsRequestedOnlyByARaisedFlag)
{
    std::atomic<bool> flag{false};
    // A default-built RequestLimits must report no stop.
    EXPECT_FALSE(isStopRequested(RequestLimits{}));
    EXPECT_FALSE(isStopRequested(RequestLimits{1, 1, 1, &flag}));
    flag = true;
    EXPECT_TRUE(isStopRequested(RequestLimits{1, 1, 1, &flag}));
}

// A limit no clock can reach must not overflow it into the past.
TEST(RequestLimitBounds, DeadlineOfTheLongestLimitLiesAhead)
{
    RequestLimits endless;
    endless.totalSeconds = std::numeric_limits<long>::max();
    // Three hundred days ahead is a bound that a deadline from the largest long must pass.
    EXPECT_GT(deadlineFor(endless), Clock::now() + std::chrono::hours(24 * 300));
}

}  // namespace
