// The real desktop services (real application-modal message boxes, Qt's
// timers) with time running 600 times faster: a minute lasts 100 ms. Only
// the timers' intervals are shortened; what they do between ticks is Qt's
// own. The network counts as connected unless the test says otherwise.
#pragma once

#include "desktop/QtDesktop.h"
#include "desktop/Timer.h"

#include <QTimer>

namespace testing_support {

class ShortMinuteDesktop : public desktop::QtDesktop {
public:
    static constexpr std::uint32_t kSpeedUp = 600;

    std::unique_ptr<desktop::Timer> createTimer(std::function<void()> onTick) override
    {
        return std::make_unique<ShortTimer>(std::move(onTick));
    }
    bool isNetworkConnected() override { return networkConnected; }

    bool networkConnected = true;

private:
    class ShortTimer : public desktop::Timer {
    public:
        explicit ShortTimer(std::function<void()> onTick) : Timer(std::move(onTick))
        {
            countdown_.setTimerType(Qt::PreciseTimer);
            QObject::connect(&countdown_, &QTimer::timeout, [this] { expired(); });
        }

    private:
        bool startCountdown(std::uint32_t intervalMs) override
        {
            countdown_.start(int(std::max<std::uint32_t>(1, intervalMs / kSpeedUp)));
            return countdown_.isActive();
        }
        void stopCountdown() override { countdown_.stop(); }

        QTimer countdown_;
    };
};

}  // namespace testing_support
