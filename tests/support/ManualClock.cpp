#include "support/ManualClock.h"

#include <utility>

#include <algorithm>

namespace testing_support {

class ManualClock::ManualTimer : public desktop::Timer {
public:
    ManualTimer(ManualClock& clock, std::function<void()> onTick) : Timer(std::move(onTick)), clock_(clock)
    {
        clock_.timers_.push_back(this);
    }
    ~ManualTimer() override
    {
        auto& all = clock_.timers_;
        all.erase(std::remove(all.begin(), all.end(), this), all.end());
    }

    // Due and running: the next expiry to fire.
    bool dueBy(std::uint64_t time) const { return running_ && due_ <= time; }
    std::uint64_t due() const { return due_; }

    void expire()
    {
        due_ += interval_;  // periodic: the next expiry is one interval later
        // Qt skips the expiry of a countdown whose own handler still runs.
        if (runningHandlerOf_ == countdown_)
            return;
        const std::uint64_t outer = std::exchange(runningHandlerOf_, countdown_);
        expired();
        runningHandlerOf_ = outer;
    }

private:
    bool startCountdown(std::uint32_t intervalMs) override
    {
        if (clock_.exhausted)
            return false;
        ++countdown_;  // a countdown of its own, as Qt's timer id is
        interval_ = intervalMs;
        due_ = clock_.now_ + intervalMs;
        running_ = true;
        return true;
    }
    void stopCountdown() override { running_ = false; }

    ManualClock& clock_;
    std::uint64_t countdown_ = 0;
    std::uint64_t runningHandlerOf_ = 0;  // the countdown whose handler runs; 0: none
    std::uint64_t interval_ = 0;
    std::uint64_t due_ = 0;
    bool running_ = false;
};

std::unique_ptr<desktop::Timer> ManualClock::createTimer(std::function<void()> onTick)
{
    return std::make_unique<ManualTimer>(*this, std::move(onTick));
}

void ManualClock::advance(std::uint64_t ms)
{
    const std::uint64_t target = now_ + ms;
    for (;;) {
        ManualTimer* next = nullptr;
        for (ManualTimer* timer : timers_)
            if (timer->dueBy(target) && (!next || timer->due() < next->due()))
                next = timer;
        if (!next)
            break;
        now_ = std::max(now_, next->due());
        next->expire();
        if (afterEachExpiry)
            afterEachExpiry();
    }
    // A handler may have moved the clock past this call's target.
    now_ = std::max(now_, target);
}

}  // namespace testing_support
