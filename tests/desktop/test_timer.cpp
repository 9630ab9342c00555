/*
 * Exercises desktop::Timer against a ManualClock whose time moves only when a test advances it, so
 * every tick can be checked to the millisecond. A table of Step sequences drives most cases
 * through one parameterised test, which applies each setting in order and checks the running tick
 * count after every clock advance. Separate tests cover restart, running out of timers, and a tick
 * handler that re-enters the clock. The Qt-backed timer from createQtTimer is then tested on a
 * real event loop, including a nested loop inside a handler.
 */
#include "desktop/Timer.h"
#include "support/ManualClock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>

#include <climits>
#include <vector>

using testing_support::ManualClock;

namespace {

// One step of a timer's life: a setting, or the clock moving on, after which
// the timer has ticked `ticks` times in all.
struct Step {
    // Kind decides what value means: milliseconds of interval for SetInterval, milliseconds to
    // move the clock for Advance. ticks is read only after an Advance.
    enum Kind { SetInterval, Enable, Disable, Advance } kind;
    std::uint64_t value = 0;
    int ticks = -1;
};

// The interval is widened into value here and narrowed back when applied, so nothing is lost.
Step interval(std::uint32_t ms) { return {Step::SetInterval, ms}; }
Step enable() { return {Step::Enable}; }
Step disable() { return {Step::Disable}; }
Step advance(std::uint64_t ms, int ticks) { return {Step::Advance, ms, ticks}; }

struct TimerCase {
    const char* name;
    std::vector<Step> steps;
};

// gtest calls this when reporting a failing case, so the case's name is printed instead of its raw
// bytes.
void PrintTo(const TimerCase& c, std::ostream* os) { *os << c.name; }

class TimerRules : public ::testing::TestWithParam<TimerCase> {};

}  // namespace

TEST_P(TimerRules, TickAsTheStepsSay)
{
    ManualClock clock;
    int ticks = 0;
    // The handler captures ticks by reference; timer is declared after ticks and clock, so it is
    // destroyed first and never calls into a dead counter.
    const auto timer = clock.createTimer([&] { ++ticks; });
    int stepNumber = 0;
    for (const Step& step : GetParam().steps) {
        ++stepNumber;
        switch (step.kind) {
        case Step::SetInterval:
            timer->setInterval(static_cast<std::uint32_t>(step.value));
            break;
        case Step::Enable:
            timer->setEnabled(true);
            break;
        case Step::Disable:
            timer->setEnabled(false);
            break;
        case Step::Advance:
            clock.advance(step.value);
            // The count is cumulative, so expectations are totals: with 60000 ms the clock reaches
            // 60000 after 59999+1 for one tick, then 240000 after 180000 more for four.
            EXPECT_EQ(ticks, step.ticks) << "after step " << stepNumber;
            break;
        }
    }
}

// The last case puts the interval at 35791 × 60000 = 2,147,460,000 ms, just under INT_MAX, and
// ticks only on its final millisecond. The name generator turns each case's name into its test
// name.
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
    ManualClock clock;
    int ticks = 0;
    const auto timer = clock.createTimer([&] { ++ticks; });
    timer->setInterval(1000);
    timer->setEnabled(true);
    clock.advance(900);
    // Restarting at 900 moves the next tick from 1000 to 1900, so 999 more ms (to 1899) gives
    // none.
    timer->restart();
    clock.advance(999);
    EXPECT_EQ(ticks, 0);
    clock.advance(1);
    EXPECT_EQ(ticks, 1);
}

TEST(Timer, NoTimerLeftFailsWithTheMessage)
{
    ManualClock clock;
    // With exhausted set, setInterval still succeeds; only enabling must throw, with exactly this
    // message.
    clock.exhausted = true;
    const auto timer = clock.createTimer([] {});
    timer->setInterval(1000);
    try {
        timer->setEnabled(true);
        FAIL() << "enabling should fail";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Not enough timers available");
    }
}

// A tick's handler that waits in a message box while time passes: the next
// ticks come on time inside it, each once, and the timer goes on after it.
TEST(Timer, TicksComeOnTimeWhileTheLastTickWaitsInANestedLoop)
{
    ManualClock clock;
    std::vector<std::uint64_t> tickTimes;
    std::unique_ptr<desktop::Timer> timer;
    timer = clock.createTimer([&] {
        tickTimes.push_back(clock.now());
        // Only the first tick, at 1000, advances the clock, to 4500. Ticks at 2000, 3000 and 4000
        // must arrive inside that call, each once.
        if (tickTimes.size() == 1)
            clock.advance(3500);  // the handler's message box stays open 3.5 intervals
    });
    timer->setInterval(1000);
    timer->setEnabled(true);
    // The outer advance then continues to 6000, adding the ticks at 5000 and 6000.
    clock.advance(6000);
    EXPECT_EQ(tickTimes, (std::vector<std::uint64_t>{1000, 2000, 3000, 4000, 5000, 6000}));
}

// The same with Qt's own timers and a real nested event loop: Qt fires no
// timer again while its own handler runs, so without a fresh countdown at each
// tick the ticks inside the loop would be lost.
TEST(QtTimer, TicksComeWhileTheLastTickWaitsInANestedLoop)
{
    int ticks = 0;
    int ticksInsideTheLoop = 0;
    bool inside = false;
    QEventLoop nested;
    // The first tick runs the nested loop. Ticks two to four arrive inside it, and the third of
    // those quits it; giveUp ends the loop after 5 s if none arrive.
    const auto timer = desktop::createQtTimer([&] {
        if (++ticks > 1) {
            if (inside && ++ticksInsideTheLoop == 3)
                nested.quit();
            return;
        }
        inside = true;
        QTimer giveUp;  // a bound, should no tick ever come
        giveUp.setSingleShot(true);
        QObject::connect(&giveUp, &QTimer::timeout, &nested, &QEventLoop::quit);
        giveUp.start(5000);
        nested.exec();
        inside = false;
    });
    timer->setInterval(10);
    timer->setEnabled(true);
    QElapsedTimer waited;
    waited.start();
    // Each wait is capped at 50 ms and the whole wait at 10 s, so a timer that never ticks fails
    // instead of hanging.
    while (ticks < 5 && waited.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_EQ(ticksInsideTheLoop, 3);
    EXPECT_GE(ticks, 5) << "the timer goes on after the loop";
}

// The real timer on Qt's event loop.
TEST(QtTimer, TicksOnTheEventLoop)
{
    int ticks = 0;
    const auto timer = desktop::createQtTimer([&] { ++ticks; });
    timer->setInterval(5);
    timer->setEnabled(true);
    QElapsedTimer waited;
    waited.start();
    while (ticks < 2 && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_GE(ticks, 2);
}

TEST(QtTimer, AnIntervalQtWouldTruncateIsRefused)
{
    const auto timer = desktop::createQtTimer([] {});
    // QTimer takes its interval as an int of milliseconds, so INT_MAX is the largest value
    // accepted; one more is refused in setInterval itself.
    timer->setInterval(std::uint32_t(INT_MAX));
    EXPECT_NO_THROW(timer->setEnabled(true));
    EXPECT_THROW(timer->setInterval(std::uint32_t(INT_MAX) + 1u), std::out_of_range);
}
