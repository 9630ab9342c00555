// The poll scheduler: the period field switches polling on and off, polls
// come one period apart, and the status bar counts the minutes between them.
#include "MonitorFixture.h"

using namespace testing_support;

class Scheduler : public MonitorTest {
protected:
    // Starts signed in with polling off (a stored period of 0), so each test
    // arms polling itself.
    void SetUp() override
    {
        MonitorTest::SetUp();
        startSignedIn("token-7");
        service.answerEveryGraphWith(pngGraph(64));
    }
    void setPeriod(const char* text) { view.typePeriod(QString::fromUtf8(text)); }
    void advanceMinutes(std::uint64_t minutes) { desktop.clock.advance(minutes * kMinute); }
    int polls() const
    {
        return int(std::count_if(service.calls.begin(), service.calls.end(),
                                 [](const std::string& c) { return c.rfind("hits ", 0) == 0; }));
    }
    // The period Exit saves (Exit ends the program: once per test).
    std::int32_t savedPeriod()
    {
        handle([&] { monitor->exitProgram(); });
        return saved().pollMinutes;
    }
};

TEST_F(Scheduler, TheFieldSwitchesPollingOnAndOff)
{
    struct Case {
        const char* text;
        bool on;
    };
    const Case cases[] = {{"15", true}, {"0", false},   {"7", true},  {"00", false},
                          {"3", true},  {"000", false}, {"12", true}, {"", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        setPeriod(c.text);
        EXPECT_EQ(view.polling, c.on);
        const int before = polls();
        advanceMinutes(c.on ? std::stoi(c.text) : 20);
        EXPECT_EQ(polls(), before + (c.on ? 1 : 0));
    }
    // Switching off keeps the last period that switched polling on: the settings keep it.
    EXPECT_EQ(savedPeriod(), 12);
}

TEST_F(Scheduler, TheSamePeriodKeepsTheCountdownAndANewOneRestartsIt)
{
    setPeriod("15");
    advanceMinutes(10);
    setPeriod("015");  // the same period written again
    advanceMinutes(5);
    EXPECT_EQ(polls(), 1) << "the poll came on time";
    EXPECT_EQ(view.minutesSincePoll, 0);

    advanceMinutes(10);
    setPeriod("20");  // a new period at 25 min: the next poll at 45
    advanceMinutes(19);
    EXPECT_EQ(view.minutesSincePoll, 19);
    EXPECT_EQ(polls(), 1);
    advanceMinutes(1);
    EXPECT_EQ(view.minutesSincePoll, 0);
    EXPECT_EQ(polls(), 2);
}

TEST_F(Scheduler, TheMinuteTimerIsNotRestartedByANewPeriod)
{
    setPeriod("15");
    desktop.clock.advance(kMinute + 30000);
    EXPECT_EQ(view.minutesSincePoll, 1);
    setPeriod("20");
    EXPECT_EQ(view.minutesSincePoll, 1) << "the pane waits for the next tick";
    // The minute timer kept its countdown: it ticks at 2 and 3 minutes, counting from 0 again.
    desktop.clock.advance(30000);
    EXPECT_EQ(view.minutesSincePoll, 1);
    advanceMinutes(1);
    EXPECT_EQ(view.minutesSincePoll, 2);
}

TEST_F(Scheduler, TheElapsedPaneKeepsItsCountWhileOffAndRestartsAtOne)
{
    setPeriod("15");
    advanceMinutes(7);
    setPeriod("0");
    advanceMinutes(30);
    EXPECT_EQ(view.minutesSincePoll, 7);
    setPeriod("15");
    EXPECT_EQ(view.minutesSincePoll, 7);
    advanceMinutes(1);
    EXPECT_EQ(view.minutesSincePoll, 1);
}

TEST_F(Scheduler, TheElapsedCountBetweenPolls)
{
    for (int period : {1, 15}) {
        SCOPED_TRACE(period);
        setPeriod("0");
        setPeriod(std::to_string(period).c_str());
        for (int minute = 1; minute <= 3 * period; ++minute) {
            advanceMinutes(1);
            EXPECT_EQ(view.minutesSincePoll, minute % period) << "minute " << minute;
        }
    }
}

TEST_F(Scheduler, APollRefreshesBothGraphsWithTheHeldTokenAndBringsTheWindowBack)
{
    view.hideWindow();  // closed to the notification area
    setPeriod("2");
    service.answerGraph(pngGraph(64));
    service.answerGraph(pngGraph(32));
    service.calls.clear();
    advanceMinutes(2);
    EXPECT_TRUE(view.visible);
    EXPECT_EQ(view.graphWidth(GraphTab::Hits), 64);
    EXPECT_EQ(view.graphWidth(GraphTab::Pages), 32);
    const std::vector<std::string> expected{"hits owner token-7", "pages owner token-7"};
    EXPECT_EQ(service.calls, expected) << "a poll asks for no new token";
    EXPECT_EQ(view.minutesSincePoll, 0);
}

TEST_F(Scheduler, PastedTextThatIsNoPeriodIsReportedAndChangesNothing)
{
    for (const char* pasted : {"abc", "35792", "-5", "+5", "99999999999", " 15", "15 ", "0x1f", "\xD9\xA1\xD9\xA5"}) {
        SCOPED_TRACE(pasted);
        setPeriod("0");
        setPeriod("15");
        advanceMinutes(3);
        view.messages.clear();
        const int pollsBefore = polls();
        const QString text = QString::fromUtf8(pasted);
        setPeriod(pasted);  // the context menu's Paste is not filtered
        ASSERT_EQ(view.messages.size(), 1u);
        EXPECT_EQ(view.messages[0].kind, MessageKind::Failure);
        EXPECT_EQ(view.messages[0].detail, QStringLiteral("'%1' is not a valid integer value").arg(text));
        EXPECT_EQ(view.polling, true);
        EXPECT_EQ(view.minutesSincePoll, 3);
        advanceMinutes(12);
        EXPECT_EQ(polls(), pollsBefore + 1) << "the poll still came at 15 minutes";
    }
    EXPECT_EQ(savedPeriod(), 15);
}

TEST_F(Scheduler, TheLargestPeriodIsHonouredExactly)
{
    setPeriod("35791");
    EXPECT_TRUE(view.messages.empty());
    desktop.clock.advance(35791 * kMinute - 1);
    EXPECT_EQ(polls(), 0);
    desktop.clock.advance(1);
    EXPECT_EQ(polls(), 1);
    EXPECT_EQ(savedPeriod(), 35791);
}

TEST_F(Scheduler, ATimerThatCannotBeHadIsReportedAndTheRestIsNotDone)
{
    setPeriod("5");
    desktop.clock.exhausted = true;
    setPeriod("7");
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(view.messages[0].detail, QStringLiteral("Not enough timers available"));
    EXPECT_EQ(view.polling, true);
    // A poll tick that cannot restart the minute timer is reported too.
    desktop.clock.exhausted = false;
    setPeriod("0");
    setPeriod("1");
    desktop.clock.exhausted = true;
    view.messages.clear();
    advanceMinutes(1);
    ASSERT_GE(view.messages.size(), 1u);
    EXPECT_EQ(view.messages[0].detail, QStringLiteral("Not enough timers available"));
}

class StartUp : public MonitorTest {};

TEST_F(StartUp, TheStoredPeriodGoesIntoTheFieldAndArmsPolling)
{
    struct Case {
        std::int32_t stored;
        const char* field;
        std::optional<bool> polling;  // the timer-state pane; empty: nothing shown
    };
    const Case cases[] = {
        {15, "15", true},
        {1200, "1200", true},
        {1500, "1440", true},
        {0, "0", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        view = RecordingView();
        SetUp();
        service.calls.clear();
        startWith({0, 0, c.stored, "", ""});
        EXPECT_EQ(view.periodText, QString::fromLatin1(c.field));
        EXPECT_EQ(view.polling, c.polling);
        EXPECT_TRUE(view.messages.empty());
        // The initial load is no poll: the first poll still comes one period
        // after start-up (a poll without a token shows the login dialog).
        handle([&] { monitor->windowPainted(); });
        const int shownByTheLoad = view.dialogShown;
        const std::uint64_t period = std::min<std::uint64_t>(c.stored, 1440) * kMinute;
        desktop.clock.advance(c.polling ? period - 1 : 3000 * kMinute);
        EXPECT_EQ(view.dialogShown, shownByTheLoad);
        if (c.polling) {
            desktop.clock.advance(1);
            ASSERT_EQ(view.messageKinds(), std::vector<MessageKind>{MessageKind::LoginProblem});
            view.closeMessage();
            EXPECT_EQ(view.dialogShown, shownByTheLoad + 1);
            EXPECT_EQ(view.minutesSincePoll, 0);
        }
        monitor.reset();
    }
}

// Polls keep coming on time while an earlier poll's message box is open:
// each restarts the minute count, and its refresh is dropped, one already
// running. With a period of one minute the count then never leaves 0; had
// the polls stopped, the minute ticks would count 1 at 120 s and 2 at 180 s.
TEST_F(StartUp, PollsThatFallDueWhileAPollsMessageBoxIsOpenAreMadeAndRefreshNothing)
{
    startWith({0, 0, 1, "", ""});
    handle([&] { monitor->windowPainted(); });  // no credentials: the first refusal is silent
    ASSERT_EQ(view.dialogShown, 1);
    desktop.clock.advance(kMinute);
    ASSERT_TRUE(view.messageOpen());
    ASSERT_EQ(view.openMessage(), MessageKind::LoginProblem);

    std::vector<int> countsWhileOpen;
    for (int second = 61; second <= 200; ++second) {
        desktop.clock.advance(1000);
        if (countsWhileOpen.empty() || countsWhileOpen.back() != view.minutesSincePoll)
            countsWhileOpen.push_back(view.minutesSincePoll);
    }
    EXPECT_EQ(countsWhileOpen, std::vector<int>{0}) << "polls at 120 s and 180 s were made";
    EXPECT_EQ(view.messages.size(), 1u) << "the polls while the box was open refreshed nothing";
    EXPECT_EQ(view.dialogShown, 1) << "the dialog waits for the box";
    view.closeMessage();
    EXPECT_EQ(view.dialogShown, 2);
}
