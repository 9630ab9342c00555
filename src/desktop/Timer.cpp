#include "desktop/Timer.h"

#include <QTimer>

#include <climits>
#include <stdexcept>

namespace desktop {

namespace {

class QtTimer : public Timer {
public:
    explicit QtTimer(std::function<void()> onTick) : Timer(std::move(onTick))
    {
        countdown_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&countdown_, &QTimer::timeout, [this] { expired(); });
    }

private:
    bool startCountdown(std::uint32_t intervalMs) override
    {
        // QTimer silently truncates longer intervals; the longest poll period
        // the program accepts stays below this bound.
        if (intervalMs > std::uint32_t(INT_MAX))
            throw std::out_of_range("A timer interval over " + std::to_string(INT_MAX) + " ms");
        countdown_.start(static_cast<int>(intervalMs));
        return countdown_.isActive();
    }

    void stopCountdown() override { countdown_.stop(); }

    QTimer countdown_;
};

}  // namespace

std::unique_ptr<Timer> createQtTimer(std::function<void()> onTick)
{
    return std::make_unique<QtTimer>(std::move(onTick));
}

Timer::Timer(std::function<void()> onTick) : onTick_(std::move(onTick)) {}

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
    if (!enabled_ || interval_ == 0)
        stopCountdown();
    else if (!startCountdown(interval_))
        throw std::runtime_error("Not enough timers available");
}

void Timer::expired()
{
    // Qt never fires a timer again while its own handler runs, and a tick's
    // handler can wait in a message box for many periods. A fresh countdown
    // started first is a timer of its own, so the next tick comes on time,
    // inside that box too. Should it fail, the timer is off from now on.
    if (!startCountdown(interval_))
        enabled_ = false;
    onTick_();
}

}  // namespace desktop
