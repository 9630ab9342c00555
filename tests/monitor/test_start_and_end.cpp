// Start-up, the links, the tray's Show, and the end of the program.
#include "MonitorFixture.h"

#include <QDir>

using namespace testing_support;

class StartAndEnd : public MonitorTest {};

TEST_F(StartAndEnd, AFirstRunPlacesTheWindowAtTheOriginAndPollsEvery15Minutes)
{
    start();
    EXPECT_EQ(screen.position, QPoint(0, 0));
    EXPECT_EQ(screen.periodText, QStringLiteral("15"));
    EXPECT_EQ(screen.timerState, QStringLiteral("Timer ON"));
    EXPECT_TRUE(screen.visible);
    EXPECT_FALSE(monitor->initialLoadStarted());
    EXPECT_TRUE(desktop.messages.empty());
    // No credentials: the initial load asks for nothing and shows the dialog.
    handle([&] { monitor->startInitialLoad(); });
    EXPECT_TRUE(service.calls.empty());
    EXPECT_TRUE(screen.dialogVisible);
}

TEST_F(StartAndEnd, TheStoredPositionAndPeriodAreUsed)
{
    startWith({80, -1200, 30, "owner", "pw"});
    EXPECT_EQ(screen.position, QPoint(-1200, 80));
    EXPECT_EQ(screen.periodText, QStringLiteral("30"));
}

TEST_F(StartAndEnd, WithoutANetworkTheWarningComesAsTheWindowIsShownBeforeTheGraphsAreCleared)
{
    desktop.networkConnected = false;
    screen.showGraph(GraphTab::Hits, QImage(10, 10, QImage::Format_RGB32));
    bool graphStillThere = false;
    desktop.whileMessageShown = [&](const ShownMessage&) { graphStillThere = screen.showsGraph(GraphTab::Hits); };
    start();
    ASSERT_EQ(desktop.messages.size(), 1u);
    EXPECT_EQ(desktop.messages[0].text, QStringLiteral("This program requires an active Internet connection. "
                                                       "Please check internet connection and try run this "
                                                       "program again."));
    EXPECT_EQ(desktop.messages[0].caption, QStringLiteral("Active internet connection not found"));
    EXPECT_EQ(desktop.messages[0].icon, desktop::MessageIcon::Warning);
    EXPECT_TRUE(graphStillThere);
    EXPECT_FALSE(screen.showsGraph(GraphTab::Hits));
}

// A machine that starts the program before its network is up: the warning
// stays open past the first poll, which finds no token and shows the dialog.
TEST_F(StartAndEnd, APollWhileTheStartUpWarningIsOpenShowsTheLoginDialog)
{
    desktop.networkConnected = false;
    settingsStore->save({0, 0, 1, "owner", "pw"});
    desktop.whileMessageShown = [&](const ShownMessage& shown) {
        if (shown.caption == QStringLiteral("Active internet connection not found"))
            desktop.clock.advance(kMinute);
    };
    start();
    EXPECT_TRUE(screen.dialogVisible);
    EXPECT_EQ(desktop.messages.size(), 1u) << "the first refusal is silent";
    EXPECT_TRUE(service.calls.empty());
}

TEST_F(StartAndEnd, CloseIsRefusedAndHidesUntilExitThenSavesTheCurrentPosition)
{
    startWith({0, 0, 25, "owner", "s3cret"});
    EXPECT_FALSE(monitor->closeRequested());
    EXPECT_FALSE(screen.visible);
    EXPECT_EQ(saved().windowLeft, 0) << "closing to the tray saves nothing";

    screen.position = QPoint(-1200, 80);  // the user moved the window
    handle([&] { monitor->exitProgram(); });
    EXPECT_TRUE(ended);
    EXPECT_EQ(saved().windowLeft, -1200);
    EXPECT_EQ(saved().windowTop, 80);
    EXPECT_EQ(saved().pollMinutes, 25);
    EXPECT_EQ(saved().login, "owner");
    EXPECT_EQ(saved().password, "s3cret");
}

TEST_F(StartAndEnd, PollingSwitchedOffStillSavesTheLastPeriod)
{
    start();
    screen.setPeriodText(QStringLiteral("0"));
    handle([&] { monitor->exitProgram(); });
    EXPECT_EQ(saved().pollMinutes, 15);
}

TEST_F(StartAndEnd, TheEndOfTheSessionSavesLikeExitAndEndsEvenWhenTheSaveFails)
{
    start();
    screen.position = QPoint(33, 44);
    monitor->endSession();
    EXPECT_FALSE(screen.visible);
    EXPECT_EQ(saved().windowLeft, 33);
    EXPECT_EQ(saved().windowTop, 44);

    // The settings folder is now a plain file: the save fails, silently.
    QDir(settingsHome.path() + "/config").removeRecursively();
    QFile blocker(settingsHome.path() + "/config");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_NO_THROW(monitor->endSession());
    EXPECT_TRUE(desktop.messages.empty());
}

TEST_F(StartAndEnd, HelpOpensHelpHtmAndTheLinksTheHomePage)
{
    start();
    handle([&] { monitor->openHelp(); });
    handle([&] { monitor->openHomePage(); });
    ASSERT_EQ(desktop.opened.size(), 2u);
    EXPECT_EQ(desktop.opened[0], QUrl::fromLocalFile(QDir::current().absoluteFilePath("help.htm")));
    EXPECT_EQ(desktop.opened[1], QUrl(QStringLiteral("http://stats.example:8080")));
}

TEST_F(StartAndEnd, ShowFromTheTrayBringsTheWindowBack)
{
    start();
    screen.hideWindow();
    handle([&] { monitor->showFromTray(); });
    EXPECT_TRUE(screen.visible);
}
