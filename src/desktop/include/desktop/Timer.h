// A periodic timer with the behaviour the program's rules rely on:
// - setting Enabled or Interval to the value it already has does nothing
//   (a countdown in progress goes on);
// - enabling it, or re-timing it while enabled, starts a fresh full countdown;
// - an interval of 0 never ticks;
// - a tick comes on time even while the handler of the previous tick still
//   waits in a nested event loop (a message box), as on Windows.
// The desktop makes timers (Desktop::createTimer): Qt's on a real desktop, a
// clock advanced by hand in tests.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace desktop {

class Timer {
public:
    explicit Timer(std::function<void()> onTick);
    virtual ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    // Both throw "Not enough timers available" when no countdown can be had.
    void setEnabled(bool enabled);
    void setInterval(std::uint32_t intervalMs);
    // Disables and enables again: the next tick comes a full interval later.
    void restart();

protected:
    // One full countdown from now, replacing any other; false when the
    // platform has no timer left.
    virtual bool startCountdown(std::uint32_t intervalMs) = 0;
    virtual void stopCountdown() = 0;
    // The countdown ran out.
    void expired();

private:
    void updateCountdown();

    std::function<void()> onTick_;
    bool enabled_ = false;
    std::uint32_t interval_ = 1000;
};

// A timer on Qt's event loop, for intervals up to INT_MAX ms (every poll
// period the program accepts).
std::unique_ptr<Timer> createQtTimer(std::function<void()> onTick);

}  // namespace desktop
