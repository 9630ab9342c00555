// The two ways a request is given up before its end, for tests that run each
// way: the stop flag a signal handler raises, which nothing wakes a waiting
// request for, and a Cancellation raised from another thread, which wakes it.
#pragma once

#include "net/Cancellation.h"
#include "net/RequestFailure.h"
#include "net/RequestLimits.h"

#include <atomic>
#include <chrono>
#include <ostream>
#include <thread>

namespace testing_support {

enum class GiveUp { StopFlag, Cancellation };

inline void PrintTo(GiveUp how, std::ostream* os) { *os << (how == GiveUp::StopFlag ? "StopFlag" : "Cancellation"); }

// How long a test waits for a request that is to end at once: a third of the
// idle time-out of limits() that would end it otherwise. A guard against a
// hang, never a measure.
constexpr std::chrono::seconds kHangGuard{10};

// A pause before a request under way is given up, so that it is waiting for
// the network by then and only a wake-up (or the stop flag's bounded wait)
// can end it at once; a request given up before it waits ends at once anyway.
// The outcome is the same either way: the pause only lets a test see a
// missing wake-up, which libcurl's own timers hide for the first 200 ms.
constexpr std::chrono::milliseconds kTimeToReachTheWait{300};

class GivingUp {
public:
    explicit GivingUp(GiveUp how) : how_(how) {}

    // No bound within the test's reach, the connect time-out included:
    // libcurl keeps its timer for it armed through the whole request, also on
    // a connection it takes up again, and wakes at it. The stop flag is given
    // only to be raised: with it the clients look at the flag ten times a
    // second, so that for a Cancellation nothing but its wake-up ends a wait.
    net::RequestLimits limits() const { return {15, 30, 600, how_ == GiveUp::StopFlag ? &stop_ : nullptr}; }

    // The cancellation to give a request, until lowered.
    const net::Cancellation* cancellation() const
    {
        return how_ == GiveUp::Cancellation && !lowered_ ? &cancellation_ : nullptr;
    }

    // Raises the flag or the cancellation at once.
    void raise()
    {
        if (how_ == GiveUp::StopFlag)
            stop_ = true;
        else
            cancellation_.cancel();
    }
    // Raises it for a request under way, once that waits for the network.
    void raiseWhileWaiting()
    {
        std::this_thread::sleep_for(kTimeToReachTheWait);
        raise();
    }
    // Lets the next request through: the flag lowered, the cancellation (which
    // stays raised) no longer given.
    void lower()
    {
        stop_ = false;
        lowered_ = true;
    }

    net::FailureKind kind() const
    {
        return how_ == GiveUp::StopFlag ? net::FailureKind::Stopped : net::FailureKind::Cancelled;
    }

private:
    GiveUp how_;
    std::atomic<bool> stop_{false};
    net::Cancellation cancellation_;
    bool lowered_ = false;
};

}  // namespace testing_support
