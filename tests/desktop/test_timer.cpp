#include "desktop/Timer.h"
#include "support/ManualTimerDriver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <climits>
#include <vector>

using desktop::Timer;
using testing_support::ManualTimerDriver;

namespace {

// One step of a timer's life: a setting, or the clock moving on, after which
// the timer has ticked `ticks` times in all.
struct Step {
    enum Kind { SetInterval, Enable, Disable, Advance } kind;
    std::uint64_t value = 0;
    int ticks = -1;
};

Step interval(std::uint32_t ms) { return {Step::SetInterval, ms}; }
Step enable() { return {Step::Enable}; }
Step disable() { return {Step::Disable}; }
Step advance(std::uint64_t ms, int ticks) { return {Step::Advance, ms, ticks}; }

struct TimerCase {
    const char* name;
    std::vector<Step> steps;
};

void PrintTo(const TimerCase& c, std::ostream* os) { *os << c.name; }

class TimerRules : public ::testing::TestWithParam<TimerCase> {};

}  // namespace

TEST_P(TimerRules, TickAsTheStepsSay)
{
    ManualTimerDriver clock;
    int ticks = 0;
    Timer timer(clock, [&] { ++ticks; });
    int stepNumber = 0;
    for (const Step& step : GetParam().steps) {
        ++stepNumber;
        switch (step.kind) {
        case Step::SetInterval:
            timer.setInterval(static_cast<std::uint32_t>(step.value));
            break;
        case Step::Enable:
            timer.setEnabled(true);
            break;
        case Step::Disable:
            timer.setEnabled(false);
            break;
        case Step::Advance:
            clock.advance(step.value);
            EXPECT_EQ(ticks, step.ticks) << "after step " << stepNumber;
            break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, TimerRules,
    ::testing::Values(TimerCase{"TicksEveryIntervalWhileEnabled",
                                {interval(60000), enable(), advance(59999, 0), advance(1, 1), advance(180000, 4),
                                 disable(), advance(600000, 4)}},
                      TimerCase{"SettingTheSameValueKeepsTheCountdownGoing",
                                {interval(1000), enable(), advance(600, 0), interval(1000), enable(), advance(400, 1)}},
                      TimerCase{
                          "ReTimingAnEnabledTimerStartsAFreshCountdown",
                          {interval(1000), enable(), advance(600, 0), interval(2000), advance(1999, 0), advance(1, 1)}},
                      TimerCase{"DisablingAndEnablingRestartsTheCountdown",
                                {interval(60000), enable(), advance(50000, 0), disable(), enable(), advance(59999, 0),
                                 advance(1, 1)}},
                      TimerCase{"IntervalZeroNeverTicks", {interval(0), enable(), advance(10'000'000, 0)}},
                      TimerCase{"ReTimingWhileDisabledDoesNotStartIt", {interval(5), advance(100, 0)}},
                      TimerCase{"TheLongestPollPeriodIsHonouredExactly",
                                {interval(35791u * 60000u), enable(), advance(2'147'459'999ull, 0), advance(1, 1)}}),
    [](const ::testing::TestParamInfo<TimerCase>& info) { return std::string(info.param.name); });

TEST(Timer, RestartGivesAFullIntervalFromNow)
{
    ManualTimerDriver clock;
    int ticks = 0;
    Timer timer(clock, [&] { ++ticks; });
    timer.setInterval(1000);
    timer.setEnabled(true);
    clock.advance(900);
    timer.restart();
    clock.advance(999);
    EXPECT_EQ(ticks, 0);
    clock.advance(1);
    EXPECT_EQ(ticks, 1);
}

TEST(Timer, NoTimerLeftFailsWithTheMessage)
{
    ManualTimerDriver clock;
    clock.exhausted = true;
    Timer timer(clock, [] {});
    timer.setInterval(1000);
    try {
        timer.setEnabled(true);
        FAIL() << "enabling should fail";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Not enough timers available");
    }
}

// The real driver on Qt's event loop.
TEST(QtTimer, TicksOnTheEventLoop)
{
    desktop::QtTimerDriver driver;
    int ticks = 0;
    Timer timer(driver, [&] { ++ticks; });
    timer.setInterval(5);
    timer.setEnabled(true);
    QElapsedTimer waited;
    waited.start();
    while (ticks < 2 && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_GE(ticks, 2);
}

TEST(QtTimer, AnIntervalQtWouldTruncateIsRefused)
{
    desktop::QtTimerDriver driver;
    Timer timer(driver, [] {});
    timer.setInterval(std::uint32_t(INT_MAX));
    EXPECT_NO_THROW(timer.setEnabled(true));
    EXPECT_THROW(timer.setInterval(std::uint32_t(INT_MAX) + 1u), std::out_of_range);
}
