// The poll scheduler: the period field switches polling on and off, polls
// come one period apart, and the status bar counts the minutes between them.
#include "MonitorFixture.h"
#include "support/ShortMinuteDesktop.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

using namespace testing_support;

class Scheduler : public MonitorTest {
protected:
    // Starts signed in with polling off (a stored period of 0), so each test
    // arms polling itself.
    void SetUp() override
    {
        MonitorTest::SetUp();
        startSignedIn("token-7");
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
        EXPECT_EQ(view.timerState, c.on ? QStringLiteral("Timer ON") : QStringLiteral("Timer OFF"));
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
    EXPECT_EQ(view.elapsed, QStringLiteral("Elapsed: 0 min"));

    advanceMinutes(10);
    setPeriod("20");  // a new period at 25 min: the next poll at 45
    advanceMinutes(19);
    EXPECT_EQ(view.elapsed, QStringLiteral("Elapsed: 19 min"));
    EXPECT_EQ(polls(), 1);
    advanceMinutes(1);
    EXPECT_EQ(view.elapsed, QStringLiteral("Elapsed: 0 min"));
    EXPECT_EQ(polls(), 2);
}

TEST_F(Scheduler, TheMinuteTimerIsNotRestartedByANewPeriod)
{
    setPeriod("15");
    desktop.clock.advance(kMinute + 30000);
    EXPECT_EQ(view.elapsed, QStringLiteral("Elapsed: 1 min"));
    setPeriod("20");
    EXPECT_EQ(view.elapsed, QStringLiteral("Elapsed: 1 min")) << "the pane waits for the next tick";
    // The minute timer kept its countdown: it ticks at 2 and 3 minutes, counting from 0 again.
    desktop.clock.advance(30000);
    EXPECT_EQ(view.elapsed, QStringLiteral("Elapsed: 1 min"));
    advanceMinutes(1);
    EXPECT_EQ(view.elapsed, QStringLiteral("Elapsed: 2 min"));
}

TEST_F(Scheduler, TheElapsedPaneKeepsItsCountWhileOffAndRestartsAtOne)
{
    setPeriod("15");
    advanceMinutes(7);
    setPeriod("0");
    advanceMinutes(30);
    EXPECT_EQ(view.elapsed, QStringLiteral("Elapsed: 7 min"));
    setPeriod("15");
    EXPECT_EQ(view.elapsed, QStringLiteral("Elapsed: 7 min"));
    advanceMinutes(1);
    EXPECT_EQ(view.elapsed, QStringLiteral("Elapsed: 1 min"));
}

TEST_F(Scheduler, TheElapsedCountBetweenPolls)
{
    for (int period : {1, 15}) {
        SCOPED_TRACE(period);
        setPeriod("0");
        setPeriod(std::to_string(period).c_str());
        for (int minute = 1; minute <= 3 * period; ++minute) {
            advanceMinutes(1);
            EXPECT_EQ(view.elapsed, QStringLiteral("Elapsed: %1 min").arg(minute % period)) << "minute " << minute;
        }
    }
}

TEST_F(Scheduler, APollRefreshesBothGraphsWithTheHeldTokenAndBringsTheWindowBack)
{
    view.hideWindow();  // closed to the notification area
    setPeriod("2");
    service.answerGraph(pngGraph(64));
    service.answerGraph(pngGraph(32));
    advanceMinutes(2);
    EXPECT_TRUE(view.visible);
    EXPECT_EQ(view.graphWidth(GraphTab::Hits), 64);
    EXPECT_EQ(view.graphWidth(GraphTab::Pages), 32);
    const std::vector<std::string> expected{"hits owner token-7", "pages owner token-7"};
    EXPECT_EQ(service.calls, expected) << "a poll asks for no new token";
    EXPECT_EQ(view.elapsed, QStringLiteral("Elapsed: 0 min"));
}

TEST_F(Scheduler, PastedTextThatIsNoPeriodIsReportedAndChangesNothing)
{
    for (const char* pasted : {"abc", "35792", "-5", "+5", "99999999999", " 15", "15 ", "0x1f", "\xD9\xA1\xD9\xA5"}) {
        SCOPED_TRACE(pasted);
        setPeriod("0");
        setPeriod("15");
        advanceMinutes(3);
        desktop.messages.clear();
        const int pollsBefore = polls();
        const QString text = QString::fromUtf8(pasted);
        setPeriod(pasted);  // the context menu's Paste is not filtered
        ASSERT_EQ(desktop.messages.size(), 1u);
        EXPECT_EQ(desktop.messages[0].text, QStringLiteral("'%1' is not a valid integer value.").arg(text));
        EXPECT_EQ(desktop.messages[0].caption, QStringLiteral("Brovanta"));
        EXPECT_EQ(desktop.messages[0].icon, desktop::MessageIcon::Error);
        EXPECT_EQ(view.timerState, QStringLiteral("Timer ON"));
        EXPECT_EQ(view.elapsed, QStringLiteral("Elapsed: 3 min"));
        advanceMinutes(12);
        EXPECT_EQ(polls(), pollsBefore + 1) << "the poll still came at 15 minutes";
    }
    EXPECT_EQ(savedPeriod(), 15);
}

TEST_F(Scheduler, TheLargestPeriodIsHonouredExactly)
{
    setPeriod("35791");
    EXPECT_TRUE(desktop.messages.empty());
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
    ASSERT_EQ(desktop.messages.size(), 1u);
    EXPECT_EQ(desktop.messages[0].text, QStringLiteral("Not enough timers available."));
    EXPECT_EQ(view.timerState, QStringLiteral("Timer ON"));
    // A poll tick that cannot restart the minute timer is reported too.
    desktop.clock.exhausted = false;
    setPeriod("0");
    setPeriod("1");
    desktop.clock.exhausted = true;
    desktop.messages.clear();
    advanceMinutes(1);
    ASSERT_GE(desktop.messages.size(), 1u);
    EXPECT_EQ(desktop.messages[0].text, QStringLiteral("Not enough timers available."));
}

class StartUp : public MonitorTest {};

TEST_F(StartUp, TheStoredPeriodGoesIntoTheFieldAndArmsPolling)
{
    struct Case {
        std::int32_t stored;
        const char* field;
        const char* state;
        bool on;
    };
    const Case cases[] = {
        {15, "15", "Timer ON", true},
        {1200, "1200", "Timer ON", true},
        {1500, "1440", "Timer ON", true},
        {0, "0", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        view = RecordingView();
        SetUp();
        service.calls.clear();
        startWith({0, 0, c.stored, "", ""});
        EXPECT_EQ(view.periodText, QString::fromLatin1(c.field));
        EXPECT_EQ(view.timerState, QString::fromLatin1(c.state));
        EXPECT_TRUE(desktop.messages.empty());
        // The initial load is no poll: the first poll still comes one period
        // after start-up (a poll without a token shows the login dialog).
        handle([&] { monitor->windowPainted(); });
        const int shownByTheLoad = view.dialogShown;
        const std::uint64_t period = std::min<std::uint64_t>(c.stored, 1440) * kMinute;
        desktop.clock.advance(c.on ? period - 1 : 3000 * kMinute);
        EXPECT_EQ(view.dialogShown, shownByTheLoad);
        if (c.on) {
            desktop.clock.advance(1);
            EXPECT_EQ(view.dialogShown, shownByTheLoad + 1);
            EXPECT_EQ(view.elapsed, QStringLiteral("Elapsed: 0 min"));
        }
        monitor.reset();
        desktop.messages.clear();
    }
}

// Polls keep coming while an earlier poll waits in a message box: each resets
// the minute count (its refresh is dropped, one already running), so with a
// period of one minute the count never passes 1.
TEST_F(StartUp, PollsThatFallDueWhileAPollWaitsInAMessageBoxAreMade)
{
    startWith({0, 0, 1, "", ""});
    handle([&] { monitor->windowPainted(); });  // no credentials: the first refusal is silent
    ASSERT_EQ(view.dialogShown, 1);
    QString elapsedAt200s;
    desktop.whileMessageShown = [&](const ShownMessage& shown) {
        if (shown.caption != QStringLiteral("Login Problem") || !elapsedAt200s.isEmpty())
            return;
        desktop.clock.advance(140 * 1000);  // the box stays open from 60 s to 200 s
        elapsedAt200s = view.elapsed;
    };
    desktop.clock.advance(kMinute);
    EXPECT_EQ(elapsedAt200s, QStringLiteral("Elapsed: 0 min")) << "the poll at 180 s was made";
    EXPECT_EQ(desktop.messages.size(), 1u) << "the polls inside the box refreshed nothing";
    EXPECT_EQ(view.dialogShown, 2);
}

// The same with Qt's own timers, minutes of 100 ms, and a real message box
// left open across several periods.
class StartUpOnQt : public ::testing::Test, protected PrivateSettings {
protected:
    void SetUp() override { openPrivateSettings(); }

    ShortMinuteDesktop desktop;
    const desktop::FailureReport failureReport{desktop, QStringLiteral("Brovanta")};
    ScriptedService service;
    RecordingView view;
};

TEST_F(StartUpOnQt, PollsThatFallDueWhileAPollWaitsInAMessageBoxAreMade)
{
    settingsStore->save({0, 0, 1, "", ""});
    monitor::Monitor monitor({service, desktop, failureReport, *settingsStore}, view);
    view.onWindowShown = [&] { failureReport.run([&] { monitor.checkConnectivity(); }); };
    failureReport.run([&] { monitor.start(); });
    failureReport.run([&] { monitor.windowPainted(); });

    // Watches the program's message box: what the elapsed pane shows while it
    // is open, and closes it after eight periods.
    QStringList elapsedWhileOpen;
    QElapsedTimer openFor;
    bool closed = false;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        QWidget* box = QApplication::activeModalWidget();
        if (!box)
            return;
        if (!openFor.isValid())
            openFor.start();
        if (elapsedWhileOpen.isEmpty() || elapsedWhileOpen.back() != view.elapsed)
            elapsedWhileOpen << view.elapsed;
        if (openFor.elapsed() > 8 * 100) {
            box->close();
            closed = true;
        }
    });
    watcher.start(5);
    QElapsedTimer bound;
    bound.start();
    while (!closed && bound.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    ASSERT_TRUE(closed) << "no message box opened";

    EXPECT_TRUE(elapsedWhileOpen.contains(QStringLiteral("Elapsed: 0 min")))
        << elapsedWhileOpen.join(", ").toStdString();
    for (const QString& shown : elapsedWhileOpen)
        EXPECT_TRUE(shown == QStringLiteral("Elapsed: 0 min") || shown == QStringLiteral("Elapsed: 1 min"))
            << elapsedWhileOpen.join(", ").toStdString();
}
