/*
 * Runs the periodic timer on Qt's event loop, or on a driver that a test installed before the
 * timer was built. Each Timer takes one countdown from the current driver at construction.
 * Changing Enabled or Interval restarts or stops that countdown, and each expiry calls OnTimer
 * with the timer as sender. Both the Qt timeout and the tick handler run through RunGuarded.
 */
#include "platform/Timer.h"

#include "platform/Application.h"

#include <QTimer>
#include <algorithm>
#include <climits>
#include <stdexcept>

namespace platform {

namespace {

// Qt timers take at most INT_MAX ms; longer intervals are run as a chain of
// shorter waits so the full unsigned 32-bit range is honoured.
class QtCountdown : public TimerCountdown {
public:
    explicit QtCountdown(std::function<void()> onExpired) : onExpired_(std::move(onExpired))
    {
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] { RunGuarded([this] { stepExpired(); }); });
    }

    void start(std::uint32_t intervalMs) override
    {
        interval_ = intervalMs;
        remaining_ = intervalMs;
        armNextStep();
    }

    void stop() override { timer_.stop(); }

private:
    void armNextStep()
    {
        // Each wait is at most INT_MAX ms, so 4294967295 ms runs as waits of 2147483647,
        // 2147483647 and 1 ms.
        const std::uint32_t step = std::min<std::uint32_t>(remaining_, INT_MAX);
        remaining_ -= step;
        timer_.start(static_cast<int>(step));
        // A timer that is still inactive right after start is reported as a failure to get a
        // timer.
        if (!timer_.isActive())
            throw std::runtime_error("Not enough timers available");
    }

    void stepExpired()
    {
        // A chained long interval still has waits left, so the countdown keeps waiting without
        // ticking.
        if (remaining_ > 0) {
            armNextStep();
            return;
        }
        // Re-arm before the tick so a handler that stops the timer wins.
        remaining_ = interval_;
        armNextStep();
        onExpired_();
    }

    std::function<void()> onExpired_;
    QTimer timer_;
    std::uint32_t interval_ = 0;
    std::uint32_t remaining_ = 0;
};

class QtTimerDriver : public TimerDriver {
public:
    std::unique_ptr<TimerCountdown> createCountdown(std::function<void()> onExpired) override
    {
        return std::make_unique<QtCountdown>(std::move(onExpired));
    }
};

TimerDriver* installedDriver = nullptr;

}  // namespace

TimerDriver& TimerDriver::current()
{
    static QtTimerDriver qtDriver;
    return installedDriver ? *installedDriver : qtDriver;
}

void TimerDriver::install(TimerDriver* driver)
{
    installedDriver = driver;
}

Timer::Timer(QObject* parent)
    : QObject(parent)
    , countdown_(TimerDriver::current().createCountdown([this] {
        // With no handler set, a tick does nothing.
        if (OnTimer)
            RunGuarded([this] { OnTimer(this); });
    }))
{
}

Timer::~Timer() = default;

void Timer::setEnabled(bool enabled)
{
    if (enabled == enabled_)
        return;
    enabled_ = enabled;
    updateCountdown();
}

void Timer::setInterval(std::uint32_t intervalMs)
{
    if (intervalMs == interval_)
        return;
    interval_ = intervalMs;
    updateCountdown();
}

void Timer::updateCountdown()
{
    // An interval of 0 stops the countdown instead of starting it, so the timer never ticks.
    if (enabled_ && interval_ != 0)
        countdown_->start(interval_);
    else
        countdown_->stop();
}

}  // namespace platform
