// A periodic timer with the behaviour the window's handlers rely on:
// - setting Enabled or Interval to the value it already has does nothing
//   (a countdown in progress goes on);
// - enabling it, or re-timing it while enabled, starts a fresh full countdown;
// - an interval of 0 never ticks;
// - intervals are unsigned 32-bit milliseconds.
// The countdown itself is run by a TimerDriver, so tests can swap real time
// for a clock they advance by hand.
#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>

namespace platform {

// Runs one countdown of a timer; calls the tick callback each time it expires
// and starts over.
class TimerCountdown {
public:
    virtual ~TimerCountdown() = default;
    // Starts (or restarts) a full countdown; throws when no timer can be had.
    virtual void start(std::uint32_t intervalMs) = 0;
    virtual void stop() = 0;
};

class TimerDriver {
public:
    virtual ~TimerDriver() = default;
    virtual std::unique_ptr<TimerCountdown> createCountdown(std::function<void()> onExpired) = 0;

    // The driver new timers use: Qt's event loop unless a test installed another.
    static TimerDriver& current();
    // Installs a driver for timers created afterwards; nullptr restores Qt's.
    static void install(TimerDriver* driver);
};

class Timer : public QObject {
    Q_OBJECT
public:
    explicit Timer(QObject* parent = nullptr);
    ~Timer() override;

    bool Enabled() const { return enabled_; }
    void setEnabled(bool enabled);
    std::uint32_t Interval() const { return interval_; }
    void setInterval(std::uint32_t intervalMs);

    // General-purpose integer kept for the owner.
    int Tag = 0;

    // The tick handler; receives this timer as the sender.
    std::function<void(QObject* sender)> OnTimer;

private:
    void updateCountdown();

    bool enabled_ = false;
    std::uint32_t interval_ = 1000;
    std::unique_ptr<TimerCountdown> countdown_;
};

}  // namespace platform
