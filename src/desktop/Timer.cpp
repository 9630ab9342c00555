#include "desktop/Timer.h"

#include <QTimer>

#include <climits>
#include <stdexcept>

namespace desktop {

namespace {

class QtCountdown : public TimerCountdown {
public:
    explicit QtCountdown(std::function<void()> onExpired)
    {
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, std::move(onExpired));
    }

    void start(std::uint32_t intervalMs) override
    {
        // QTimer silently truncates longer intervals; the longest poll period
        // the program accepts stays below this bound.
        if (intervalMs > std::uint32_t(INT_MAX))
            throw std::out_of_range("A timer interval over " + std::to_string(INT_MAX) + " ms");
        timer_.start(static_cast<int>(intervalMs));
        if (!timer_.isActive())
            throw std::runtime_error("Not enough timers available");
    }

    void stop() override { timer_.stop(); }

private:
    QTimer timer_;
};

}  // namespace

std::unique_ptr<TimerCountdown> QtTimerDriver::createCountdown(std::function<void()> onExpired)
{
    return std::make_unique<QtCountdown>(std::move(onExpired));
}

Timer::Timer(TimerDriver& driver, std::function<void()> onTick) : countdown_(driver.createCountdown(std::move(onTick)))
{}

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

void Timer::restart()
{
    setEnabled(false);
    setEnabled(true);
}

void Timer::updateCountdown()
{
    if (enabled_ && interval_ != 0)
        countdown_->start(interval_);
    else
        countdown_->stop();
}

}  // namespace desktop
