// A timer driver on a clock that only moves when told to: tests advance time
// by hand, so minutes of polling run in microseconds and no test depends on
// the real clock.
#pragma once

#include "desktop/Timer.h"

#include <cstdint>
#include <vector>

namespace testing_support {

class ManualTimerDriver : public desktop::TimerDriver {
public:
    std::unique_ptr<desktop::TimerCountdown> createCountdown(std::function<void()> onExpired) override;

    // Moves the clock forward, firing every expiry that falls due, in order.
    void advance(std::uint64_t ms);
    std::uint64_t now() const { return now_; }

    // Makes the next start of any countdown fail as when no timer is left.
    bool exhausted = false;

private:
    class Countdown;
    friend class Countdown;
    std::vector<Countdown*> countdowns_;
    std::uint64_t now_ = 0;
};

}  // namespace testing_support
