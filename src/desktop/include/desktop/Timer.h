// A periodic timer with the behaviour the program's rules rely on:
// - setting Enabled or Interval to the value it already has does nothing
//   (a countdown in progress goes on);
// - enabling it, or re-timing it while enabled, starts a fresh full countdown;
// - an interval of 0 never ticks.
// The countdown itself runs on a TimerDriver, so tests can swap real time for
// a clock they advance by hand.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace desktop {

// One countdown of a timer: calls its expiry callback each time the interval
// runs out, and starts over.
class TimerCountdown {
public:
    virtual ~TimerCountdown() = default;
    // Starts (or restarts) a full countdown; throws "Not enough timers
    // available" when no timer can be had.
    virtual void start(std::uint32_t intervalMs) = 0;
    virtual void stop() = 0;
};

class TimerDriver {
public:
    virtual ~TimerDriver() = default;
    virtual std::unique_ptr<TimerCountdown> createCountdown(std::function<void()> onExpired) = 0;
};

// Countdowns on Qt's event loop. Intervals up to INT_MAX ms, which covers
// every poll period the program accepts.
class QtTimerDriver : public TimerDriver {
public:
    std::unique_ptr<TimerCountdown> createCountdown(std::function<void()> onExpired) override;
};

class Timer {
public:
    Timer(TimerDriver& driver, std::function<void()> onTick);
    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    void setEnabled(bool enabled);
    void setInterval(std::uint32_t intervalMs);
    // Disables and enables again: the next tick comes a full interval later.
    void restart();

private:
    void updateCountdown();

    bool enabled_ = false;
    std::uint32_t interval_ = 1000;
    std::unique_ptr<TimerCountdown> countdown_;
};

}  // namespace desktop
