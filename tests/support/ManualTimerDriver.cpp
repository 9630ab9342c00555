/*
 * Provides countdowns on a clock that moves only when advance is called. Each countdown adds
 * itself to the driver's list when built and removes itself when destroyed, so advance never
 * reaches a destroyed one. advance fires running countdowns falling due by its target, earliest
 * first, setting the time to each due time before its handler runs, and finally sets the time to
 * the target.
 */
#include "support/ManualTimerDriver.h"

#include <algorithm>
#include <stdexcept>

namespace testing_support {

class ManualTimerDriver::Countdown : public desktop::TimerCountdown {
public:
    Countdown(ManualTimerDriver& driver, std::function<void()> onExpired)
        : driver_(driver),
          onExpired_(std::move(onExpired))
    {
        driver_.countdowns_.push_back(this);
    }
    ~Countdown() override
    {
        auto& all = driver_.countdowns_;
        all.erase(std::remove(all.begin(), all.end(), this), all.end());
    }

    void start(std::uint32_t intervalMs) override
    {
        // exhausted makes every start throw, while it is set.
        if (driver_.exhausted)
            throw std::runtime_error("Not enough timers available");
        interval = intervalMs;
        due = driver_.now_ + intervalMs;
        running = true;
    }
    void stop() override { running = false; }

    void expire()
    {
        // start(100) at time 0 gives due 100; advance(250) fires at 100 and 200 and leaves the
        // time at 250.
        due += interval;  // periodic: the next expiry is one interval later
        onExpired_();
    }

    ManualTimerDriver& driver_;
    std::function<void()> onExpired_;
    std::uint64_t interval = 0;
    std::uint64_t due = 0;
    bool running = false;
};

std::unique_ptr<desktop::TimerCountdown> ManualTimerDriver::createCountdown(std::function<void()> onExpired)
{
    return std::make_unique<Countdown>(*this, std::move(onExpired));
}

void ManualTimerDriver::advance(std::uint64_t ms)
{
    const std::uint64_t target = now_ + ms;
    for (;;) {
        Countdown* next = nullptr;
        for (Countdown* c : countdowns_)
            if (c->running && c->due <= target && (!next || c->due < next->due))
                next = c;
        if (!next)
            break;
        // The handler sees the time at which its own expiry falls.
        now_ = next->due;
        next->expire();
    }
    now_ = target;
}

}  // namespace testing_support
