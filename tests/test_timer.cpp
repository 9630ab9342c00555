/*
 * Checks the Timer's countdown rules against a ManualTimerDriver, whose advance() moves time by a
 * number of milliseconds and fires the ticks that fall due, then checks the Qt-backed driver on a
 * real event loop. In each manual test the driver is created before the Timer, and CountingTimer
 * counts how often OnTimer runs. The cases cover a tick after each full interval while enabled, a
 * fresh countdown after a changed interval or an off-on cycle, no ticks for interval zero or while
 * disabled, the full 32-bit range, an exception when no timer is left, and errors thrown in a tick
 * being shown as messages.
 */
#include "platform/Application.h"
#include "platform/ManualTimerDriver.h"
#include "platform/Timer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

using platform::ManualTimerDriver;
using platform::Timer;

namespace {

// The handler captures this, so a copy's handler would still count into the original object.
struct CountingTimer {
    Timer timer;
    int ticks = 0;
    CountingTimer() { timer.OnTimer = [this](QObject*) { ++ticks; }; }
};

}  // namespace

TEST(Timer, TicksEveryIntervalWhileEnabled)
{
    ManualTimerDriver clock;
    CountingTimer t;
    t.timer.setInterval(60000);
    t.timer.setEnabled(true);
    // 59999 ms is one short of the interval; the next 1 ms completes it, and 180000 more add three
    // ticks, 4 in all.
    clock.advance(59999);
    EXPECT_EQ(t.ticks, 0);
    clock.advance(1);
    EXPECT_EQ(t.ticks, 1);
    clock.advance(180000);
    EXPECT_EQ(t.ticks, 4);
    // Once disabled, ten more intervals pass without a tick.
    t.timer.setEnabled(false);
    clock.advance(600000);
    EXPECT_EQ(t.ticks, 4);
}

TEST(Timer, SettingTheSameValueKeepsTheCountdownGoing)
{
    ManualTimerDriver clock;
    CountingTimer t;
    t.timer.setInterval(1000);
    t.timer.setEnabled(true);
    // Setting the same interval and enabling an already enabled timer must not restart it, so 600
    // + 400 ms completes the first countdown.
    clock.advance(600);
    t.timer.setInterval(1000);
    t.timer.setEnabled(true);
    clock.advance(400);
    EXPECT_EQ(t.ticks, 1);
}

TEST(Timer, ReTimingAnEnabledTimerStartsAFreshCountdown)
{
    ManualTimerDriver clock;
    CountingTimer t;
    t.timer.setInterval(1000);
    t.timer.setEnabled(true);
    clock.advance(600);
    // The new 2000 ms interval counts from this moment, not from the enabling 600 ms earlier.
    t.timer.setInterval(2000);
    clock.advance(1999);
    EXPECT_EQ(t.ticks, 0);
    clock.advance(1);
    EXPECT_EQ(t.ticks, 1);
}

TEST(Timer, DisablingAndEnablingRestartsTheCountdown)
{
    ManualTimerDriver clock;
    CountingTimer t;
    t.timer.setInterval(60000);
    t.timer.setEnabled(true);
    clock.advance(50000);
    // Off and on again throws away the 50000 ms already counted, so a full 60000 ms is needed from
    // here.
    t.timer.setEnabled(false);
    t.timer.setEnabled(true);
    clock.advance(59999);
    EXPECT_EQ(t.ticks, 0);
    clock.advance(1);
    EXPECT_EQ(t.ticks, 1);
}

TEST(Timer, IntervalZeroNeverTicks)
{
    ManualTimerDriver clock;
    CountingTimer t;
    t.timer.setInterval(0);
    t.timer.setEnabled(true);
    clock.advance(10'000'000);
    EXPECT_EQ(t.ticks, 0);
}

TEST(Timer, RetimingWhileDisabledDoesNotStartIt)
{
    ManualTimerDriver clock;
    CountingTimer t;
    // The timer was never enabled, so setting the interval alone starts nothing.
    t.timer.setInterval(5);
    clock.advance(100);
    EXPECT_EQ(t.ticks, 0);
}

TEST(Timer, FullUnsignedRangeIsHonoured)
{
    ManualTimerDriver clock;
    CountingTimer t;
    // 4294967295 is the largest 32-bit unsigned value; the tick must land exactly on it and not
    // early.
    t.timer.setInterval(4294967295u);
    t.timer.setEnabled(true);
    clock.advance(4294967294ull);
    EXPECT_EQ(t.ticks, 0);
    clock.advance(1);
    EXPECT_EQ(t.ticks, 1);
}

TEST(Timer, NoTimerLeftFailsWithTheMessage)
{
    ManualTimerDriver clock;
    // With the driver out of timers, the failure appears when the timer is enabled.
    clock.exhausted = true;
    Timer timer;
    timer.setInterval(1000);
    try {
        timer.setEnabled(true);
        FAIL() << "enabling should fail";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Not enough timers available");
    }
}

TEST(Timer, AnErrorInATickGoesToTheFailureReport)
{
    ManualTimerDriver clock;
    QStringList shown;
    // Records each message text instead of showing a box, and answers as if OK were pressed.
    platform::installMessageBoxHandler([&](const QString& text, const QString&, unsigned) {
        shown << text;
        return platform::IDOK;
    });
    Timer timer;
    timer.OnTimer = [](QObject*) { throw std::runtime_error("tick failed"); };
    timer.setInterval(10);
    timer.setEnabled(true);
    // 20 ms is two 10 ms intervals, so the error is reported twice, each time as the exception
    // text followed by a full stop.
    clock.advance(20);
    // Removed while shown is still alive, since the handler captures it by reference.
    platform::installMessageBoxHandler(nullptr);
    EXPECT_EQ(shown, QStringList({"tick failed.", "tick failed."}));
}

// The real driver on Qt's event loop: a short interval ticks, and an interval
// above what QTimer accepts is chained rather than wrapped into a short one.
TEST(QtTimer, TicksOnTheEventLoop)
{
    Timer timer;
    int ticks = 0;
    timer.OnTimer = [&](QObject*) { ++ticks; };
    timer.setInterval(5);
    timer.setEnabled(true);
    QElapsedTimer waited;
    waited.start();
    // Waits for two ticks but gives up after 5 seconds, so a broken driver fails instead of
    // hanging.
    while (ticks < 2 && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_GE(ticks, 2);
}

TEST(QtTimer, HugeIntervalDoesNotTickSoon)
{
    Timer timer;
    int ticks = 0;
    timer.OnTimer = [&](QObject*) { ++ticks; };
    timer.setInterval(4000000000u);
    timer.setEnabled(true);
    QElapsedTimer waited;
    waited.start();
    // Spins the event loop for 100 ms; any tick in that time means the interval was cut short.
    while (waited.elapsed() < 100)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(ticks, 0);
}
