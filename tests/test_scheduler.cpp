/*
 * Tests the main window's polling schedule against a fake clock and a local HTTP peer. The number
 * in Edit1 is the poll period in minutes: Timer1 fires the poll and Timer2 ticks once a minute to
 * count the minutes shown in the RzP3 pane, while RzP2 shows whether the timer is on. Each test
 * starts the program with polling off, writes into the field by code, keys, paste or the up-down
 * control, and then advances `clock`. It then reads the captions, the timers, the requests `peer`
 * received and the message boxes recorded in `boxes`.
 */
#include "support/WindowFixture.h"

#include "platform/ImageView.h"
#include "platform/PeriodEdit.h"
#include "platform/Timer.h"
#include "shell/SettingsStore.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

using testing_support::httpResponse;
using testing_support::pngPicture;
using testing_support::WindowTest;

namespace {
// One minute in milliseconds, the unit of both `clock.advance` and `Timer1->Interval()`.
constexpr std::uint64_t kMinute = 60000;
}

class Scheduler : public WindowTest {
protected:
    // Starts the program with polling off, so each test arms it itself.
    void startWithPollingOff()
    {
        // The field is cleared to "0" after start-up, so any stored period is overridden and the
        // test's own first period starts the countdown.
        startProgram();
        main->Edit1->setText("0");
    }
    QString elapsedText() const { return main->RzP3->Caption(); }
    QString timerState() const { return main->RzP2->Caption(); }
    // Polling counts as on only while both the poll timer and the minute timer run.
    bool polling() const { return main->Timer1->Enabled() && main->Timer2->Enabled(); }
    int polls() const
    {
        // Counts only hits-graph requests, which each fetching poll sends once. A poll refused for
        // lack of a token adds nothing here.
        int n = 0;
        for (const auto& r : peer.requests())
            n += r.rfind("GET /show_hits_vis.php", 0) == 0;
        return n;
    }
};

TEST_F(Scheduler, FieldSwitchesPollingOnAndOff)
{
    struct Case { const char* text; bool on; };
    // On and off values alternate, so each step is a real switch. "00", "000" and the empty text
    // all turn polling off like "0" does.
    const Case cases[] = {{"15", true}, {"0", false}, {"7", true}, {"00", false},
                          {"3", true}, {"000", false}, {"12", true}, {"", false}};
    startWithPollingOff();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        main->Edit1->setText(c.text);
        EXPECT_EQ(polling(), c.on);
        EXPECT_EQ(main->Timer1->Enabled(), c.on);
        EXPECT_EQ(timerState(), c.on ? QStringLiteral("Timer ON") : QStringLiteral("Timer OFF"));
    }
    // Switching off keeps the last period that switched polling on.
    EXPECT_EQ(main->PollMinutes, 12);
    // 12 minutes is 12 × 60000 = 720000 ms.
    EXPECT_EQ(main->Timer1->Interval(), 12u * kMinute);
}

// Trace: 15 is set at 0 min. "015" at 10 min parses to the same 15, so the countdown goes on and
// the poll comes at 15. The period 20 is set at 25 min and restarts it, so the elapsed pane reads
// 19 at 44 min and 0 at 45.
TEST_F(Scheduler, SamePeriodKeepsTheCountdownAndANewOneRestartsIt)
{
    startWithPollingOff();
    main->Edit1->setText("15");
    clock.advance(10 * kMinute);
    main->Edit1->setText("015");  // the same period written again
    clock.advance(5 * kMinute);
    EXPECT_EQ(polls(), 0) << "no token held: the refused poll fetches nothing";
    EXPECT_EQ(elapsedText(), QStringLiteral("Elapsed: 0 min")) << "the poll came on time";

    clock.advance(10 * kMinute);
    main->Edit1->setText("20");  // a new period at 25 min: next poll at 45
    clock.advance(19 * kMinute);
    EXPECT_EQ(elapsedText(), QStringLiteral("Elapsed: 19 min"));
    clock.advance(kMinute);
    EXPECT_EQ(elapsedText(), QStringLiteral("Elapsed: 0 min"));
}

// The field changes to 20 at 1.5 min and the pane still shows 1. The minute timer's tick at 2:00
// comes on its original schedule, and Tag reads 1 there, not 2. So the new period started the
// count over without touching the minute timer.
TEST_F(Scheduler, MinuteTimerIsNotRestartedByANewPeriod)
{
    startWithPollingOff();
    main->Edit1->setText("15");
    clock.advance(kMinute + 30000);
    EXPECT_EQ(elapsedText(), QStringLiteral("Elapsed: 1 min"));
    main->Edit1->setText("20");
    EXPECT_EQ(elapsedText(), QStringLiteral("Elapsed: 1 min")) << "the pane waits for the next tick";
    clock.advance(30000);  // the minute timer kept its countdown
    EXPECT_EQ(elapsedText(), QStringLiteral("Elapsed: 1 min"));
    EXPECT_EQ(main->Timer2->Tag, 1);
}

// While polling is off the pane keeps its last count (7). Switching on again leaves the text alone
// until the first tick, which shows 1, so the count restarts from zero.
TEST_F(Scheduler, ElapsedPaneKeepsItsCountWhileOffAndRestartsAtOne)
{
    startWithPollingOff();
    main->Edit1->setText("15");
    clock.advance(7 * kMinute);
    main->Edit1->setText("0");
    clock.advance(30 * kMinute);
    EXPECT_EQ(elapsedText(), QStringLiteral("Elapsed: 7 min"));
    main->Edit1->setText("15");
    EXPECT_EQ(elapsedText(), QStringLiteral("Elapsed: 7 min"));
    clock.advance(kMinute);
    EXPECT_EQ(elapsedText(), QStringLiteral("Elapsed: 1 min"));
}

// For period p the pane after minute m shows m % p. With p = 15, minute 16 shows 1 and minute 30
// shows 0, so Tag never passes 14. With p = 1 every minute is a poll.
TEST_F(Scheduler, ElapsedCountBetweenPolls)
{
    for (int period : {1, 15}) {
        SCOPED_TRACE(period);
        startWithPollingOff();
        main->Edit1->setText(QString::number(period));
        int highest = 0;
        // Three whole periods, so the count wraps to 0 more than once.
        for (int minute = 1; minute <= 3 * period; ++minute) {
            clock.advance(kMinute);
            highest = std::max(highest, main->Timer2->Tag);
            const int expected = minute % period;
            EXPECT_EQ(elapsedText(), QStringLiteral("Elapsed: %1 min").arg(expected)) << "minute " << minute;
        }
        // Tag is sampled after each tick. For period 1 it may be seen at 1 before the poll clears
        // the shown count, so the bound there is 1, not 0.
        EXPECT_LE(highest, period == 1 ? 1 : 14);
        // Destroying the window lets the next period start from a freshly started program.
        main.reset();
    }
}

// Login and SID are set directly, so the poll uses the held token and asks for none. The two
// queued replies answer the two graph requests in order: 64 px wide for the hits graph and 32 px
// for the pages graph.
TEST_F(Scheduler, PollRefreshesBothGraphsWithTheHeldTokenAndShowsTheWindow)
{
    startWithPollingOff();
    main->Login = "owner";
    main->SID = "token-7";
    main->close();  // hidden in the notification area
    main->Edit1->setText("2");
    peer.reply(httpResponse(200, pngPicture(64, 40)));
    peer.reply(httpResponse(200, pngPicture(32, 20)));
    clock.advance(2 * kMinute);
    // A poll shows the window again even though it was hidden.
    EXPECT_TRUE(main->isVisible());
    EXPECT_EQ(main->IE1->pictureWidth(), 64);
    EXPECT_EQ(main->IE2->pictureWidth(), 32);
    const auto requests = peer.requests();
    ASSERT_EQ(requests.size(), 2u) << "a poll asks for no new token";
    EXPECT_EQ(requests[0].rfind("GET /show_hits_vis.php?mode=0&account=owner&session=token-7 ", 0), 0u);
    EXPECT_EQ(requests[1].rfind("GET /show_pages.php?mode=00&account=owner&session=token-7 ", 0), 0u);
    EXPECT_EQ(elapsedText(), QStringLiteral("Elapsed: 0 min"));
}

// Digits, backspace and tab pass unchanged, and CheckEditKey turns every other key into '\n'. The
// rejected keys include Return, Escape (27), the control codes that Ctrl+C, Ctrl+V, Ctrl+X and
// Ctrl+Z produce (3, 22, 24, 26), the characters just outside '0'..'9', and a byte above 127.
TEST_F(Scheduler, KeyFilter)
{
    struct Case { char key; bool passes; };
    const Case cases[] = {
        {'0', true}, {'5', true}, {'9', true}, {'\b', true}, {'\t', true},
        {'a', false}, {'Z', false}, {' ', false}, {'-', false}, {'+', false}, {'.', false},
        {'\r', false}, {27, false}, {3, false}, {22, false}, {24, false}, {26, false},
        {'/', false}, {':', false}, {char(0xE9), false},
    };
    startWithPollingOff();
    for (const auto& c : cases) {
        char key = c.key;
        main->CheckEditKey(main->Edit1, key);
        // Casting through unsigned char prints 0xE9 as 233 rather than a negative code.
        EXPECT_EQ(key, c.passes ? c.key : '\n') << "character code " << int(static_cast<unsigned char>(c.key));
    }
}

// In "1a -5" only '1' and '5' pass, so the text becomes "15" in two changes and the period is 15
// min.
TEST_F(Scheduler, TypedKeysReachTheFieldOnlyWhenTheyPassTheFilter)
{
    startWithPollingOff();
    main->Edit1->setFocus();
    main->Edit1->selectAll();
    QSignalSpy changes(main->Edit1, &QLineEdit::textChanged);
    QTest::keyClicks(main->Edit1, "1a -5");
    EXPECT_EQ(main->Edit1->text(), QStringLiteral("15"));
    EXPECT_EQ(changes.count(), 2) << "each passing character is one change";
    EXPECT_EQ(main->Timer1->Interval(), 15u * kMinute);

    const std::pair<Qt::Key, Qt::KeyboardModifiers> dropped[] = {
        {Qt::Key_Return, Qt::NoModifier}, {Qt::Key_Escape, Qt::NoModifier},
        {Qt::Key_C, Qt::ControlModifier}, {Qt::Key_V, Qt::ControlModifier},
        {Qt::Key_X, Qt::ControlModifier}, {Qt::Key_Z, Qt::ControlModifier},
    };
    // "99" on the clipboard makes a Ctrl+V that got through visible as a changed text. The count
    // of 2 shows that no dropped key changed anything.
    QGuiApplication::clipboard()->setText("99");
    main->Edit1->selectAll();
    for (const auto& [key, modifiers] : dropped)
        QTest::keyClick(main->Edit1, key, modifiers);
    EXPECT_EQ(main->Edit1->text(), QStringLiteral("15"));
    EXPECT_EQ(changes.count(), 2);
}

// Each pasted text fails the integer conversion. "35792" fails too: 35792 × 60000 ms exceeds the
// 2147483647 limit of a signed 32-bit interval. The error box repeats the pasted text and the
// field keeps it, but the period, both timers, the count of 3 and the 15-minute poll are
// untouched.
TEST_F(Scheduler, PastedTextThatDoesNotConvertIsReportedAndChangesNothing)
{
    for (const char* pasted : {"abc", "35792", "-5", "99999999999", " 15"}) {
        SCOPED_TRACE(pasted);
        startWithPollingOff();
        main->Edit1->setText("15");
        clock.advance(3 * kMinute);
        boxes.clear();
        QGuiApplication::clipboard()->setText(pasted);
        main->Edit1->selectAll();
        main->Edit1->paste();  // the context menu's Paste is not filtered
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, QStringLiteral("'%1' is not a valid integer value.").arg(pasted));
        EXPECT_EQ(boxes[0].caption, QStringLiteral("test_scheduler"));
        EXPECT_EQ(boxes[0].flags, platform::MB_ICONERROR);
        EXPECT_EQ(main->Edit1->text(), QString::fromLatin1(pasted));
        EXPECT_EQ(main->PollMinutes, 15);
        EXPECT_TRUE(polling());
        EXPECT_EQ(timerState(), QStringLiteral("Timer ON"));
        EXPECT_EQ(main->Timer2->Tag, 3);
        clock.advance(12 * kMinute);
        EXPECT_EQ(elapsedText(), QStringLiteral("Elapsed: 0 min")) << "the poll still came at 15 minutes";
        main.reset();
    }
}

// 35791 × 60000 = 2147460000 ms, which still fits under 2147483647. So the largest accepted period
// is used unrounded and without a box.
TEST_F(Scheduler, LargestPeriodIsHonouredExactly)
{
    startWithPollingOff();
    main->Edit1->setText("35791");
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(main->Timer1->Interval(), 35791u * kMinute);
    EXPECT_EQ(main->PollMinutes, 35791);
}

// Stepping writes plain digits, so 999 goes to "1000" with no group separator.
TEST_F(Scheduler, UpDownStepsThePlainDigitsAndStopsAtItsBounds)
{
    startWithPollingOff();
    main->Edit1->setText("999");
    main->UpDown1->upButton()->click();
    EXPECT_EQ(main->Edit1->text(), QStringLiteral("1000"));
    EXPECT_EQ(main->Timer1->Interval(), 1000u * kMinute);

    // 1440 is the up-down's upper bound. A click there changes no text and fires no textChanged,
    // and the interval stays 1440 × 60000 = 86400000 ms.
    main->Edit1->setText("1440");
    QSignalSpy changes(main->Edit1, &QLineEdit::textChanged);
    main->UpDown1->upButton()->click();
    EXPECT_EQ(main->Edit1->text(), QStringLiteral("1440"));
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(main->Timer1->Interval(), 86'400'000u);

    // At the lower bound 0 a Down click likewise changes nothing.
    main->Edit1->setText("0");
    changes.clear();
    main->UpDown1->downButton()->click();
    EXPECT_EQ(main->Edit1->text(), QStringLiteral("0"));
    EXPECT_EQ(changes.count(), 0);

    // The Up and Down keys in the field step too.
    main->Edit1->setFocus();
    // From 0: Up gives 1, Up gives 2 and Down gives 1 again.
    QTest::keyClick(main->Edit1, Qt::Key_Up);
    QTest::keyClick(main->Edit1, Qt::Key_Up);
    QTest::keyClick(main->Edit1, Qt::Key_Down);
    EXPECT_EQ(main->Edit1->text(), QStringLiteral("1"));

    // A typed number beyond the range is brought to the bound first.
    main->Edit1->setText("2000");
    // 2000 lies above the bound, so the Up click first brings it to 1440 and it cannot step
    // higher.
    main->UpDown1->upButton()->click();
    EXPECT_EQ(main->Edit1->text(), QStringLiteral("1440"));
}

// The stored period is shown at start-up. 1500 is clamped to 1440 but keeps polling on, and 0
// leaves the state pane empty rather than showing "Timer OFF". No case raises a message box.
TEST_F(Scheduler, StartUpPutsTheStoredPeriodIntoTheField)
{
    struct Case { std::int32_t stored; const char* field; const char* state; bool on; };
    const Case cases[] = {
        {15, "15", "Timer ON", true},
        {1200, "1200", "Timer ON", true},
        {1500, "1440", "Timer ON", true},
        {0, "0", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        // The fields are window top, window left, poll minutes, login and password, in that order.
        saveSettings(StoredSettings{0, 0, c.stored, "", ""});
        startProgram();
        EXPECT_EQ(main->Edit1->text(), QString::fromLatin1(c.field));
        EXPECT_EQ(timerState(), QString::fromLatin1(c.state));
        EXPECT_EQ(polling(), c.on);
        EXPECT_TRUE(boxes.empty());
        if (c.on) {
            // The initial load is no poll: the first poll still comes one period after start-up.
            settle();
            // For the stored 1500 the period is 1440 × 60000 = 86400000 ms. At one millisecond
            // short of it no poll has come, and at the full period it has.
            const std::uint64_t period = std::min(c.stored, 1440) * kMinute;
            clock.advance(period - 1);
            EXPECT_NE(elapsedText(), QStringLiteral("Elapsed: 0 min"));
            clock.advance(1);
            EXPECT_EQ(elapsedText(), QStringLiteral("Elapsed: 0 min"));
        }
        main.reset();
        boxes.clear();
    }
}
