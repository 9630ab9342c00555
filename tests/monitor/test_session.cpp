// The session with the service: the token, refusals and Log In.
#include "MonitorFixture.h"

using namespace testing_support;

namespace {
const QString kLoginProblem =
    QStringLiteral("Could not connect to Brovanta - invalid login/password or account does not exist.");
}

class Session : public MonitorTest {};

TEST_F(Session, AnEmptyLoginOrPasswordAsksForNoTokenAndTheRefusalShowsTheDialog)
{
    for (auto credentials : {std::pair<std::string, std::string>{"", "pw"}, {"owner", ""}, {"", ""}}) {
        SCOPED_TRACE(credentials.first + "/" + credentials.second);
        startWith({0, 0, 0, credentials.first, credentials.second});
        handle([&] { monitor->startInitialLoad(); });
        EXPECT_TRUE(service.calls.empty());
        EXPECT_TRUE(screen.dialogVisible);
        EXPECT_TRUE(desktop.messages.empty()) << "the first refusal of a run is silent";
        EXPECT_EQ(screen.workStatus, QStringLiteral("OK"));
        screen.dialogVisible = false;
    }
}

TEST_F(Session, TheWholeBodyIsTheTokenLineEndIncluded)
{
    startWith({0, 0, 0, "owner", "pw"});
    service.answerToken("N/A\r\n");
    handle([&] { monitor->startInitialLoad(); });
    const std::vector<std::string> expected{"token owner/pw", "hits owner N/A\r\n", "pages owner N/A\r\n"};
    EXPECT_EQ(service.calls, expected);
    EXPECT_FALSE(screen.dialogVisible);
}

TEST_F(Session, TheConnectingTextShowsWhileTheTokenIsAskedFor)
{
    startWith({0, 0, 0, "owner", "pw"});
    QString shownWhileAsking;
    service.whileAsked = [&] { shownWhileAsking = screen.workStatus; };
    service.answerToken("token-1");
    handle([&] { monitor->startInitialLoad(); });
    EXPECT_EQ(shownWhileAsking, QStringLiteral("Connecting to stats.example:8080"));
}

TEST_F(Session, TheFirstRefusalIsSilentAndLaterOnesWarn)
{
    startWith({0, 0, 0, "owner", "wrong"});
    service.answerToken("N/A");
    handle([&] { monitor->startInitialLoad(); });
    EXPECT_TRUE(desktop.messages.empty());
    EXPECT_TRUE(screen.dialogVisible);
    EXPECT_EQ(screen.workStatus, QStringLiteral("OK"));

    // Log In with another wrong password: the warning first, then the dialog again.
    service.answerToken("");
    bool dialogShownBeforeTheWarning = true;
    desktop.whileMessageShown = [&](const ShownMessage&) { dialogShownBeforeTheWarning = screen.dialogVisible; };
    handle([&] { monitor->logIn("owner", "still wrong"); });
    ASSERT_EQ(desktop.messages.size(), 1u);
    EXPECT_EQ(desktop.messages[0].text, kLoginProblem);
    EXPECT_EQ(desktop.messages[0].caption, QStringLiteral("Login Problem"));
    EXPECT_EQ(desktop.messages[0].icon, desktop::MessageIcon::Warning);
    EXPECT_FALSE(dialogShownBeforeTheWarning) << "Log In closed the dialog; it comes back after the warning";
    EXPECT_TRUE(screen.dialogVisible);
    const std::vector<std::string> expected{"token owner/wrong", "token owner/still wrong"};
    EXPECT_EQ(service.calls, expected);
}

TEST_F(Session, LogInWithAnEmptyPasswordAsksNothingAndWarnsOnTheSecondRefusal)
{
    start();
    handle([&] { monitor->startInitialLoad(); });
    ASSERT_TRUE(screen.dialogVisible);
    handle([&] { monitor->logIn("owner", ""); });
    EXPECT_TRUE(service.calls.empty());
    ASSERT_EQ(desktop.messages.size(), 1u);
    EXPECT_EQ(desktop.messages[0].text, kLoginProblem);
    EXPECT_TRUE(screen.dialogVisible);
}

TEST_F(Session, LogInSignsInFetchesBothGraphsAndBringsTheHiddenWindowBack)
{
    start();
    handle([&] { monitor->startInitialLoad(); });
    screen.hideWindow();  // closed to the notification area
    service.answerToken("token-1");
    service.answerGraph(pngGraph(64));
    service.answerGraph(pngGraph(32));
    handle([&] { monitor->logIn("owner ", "p&ss word"); });  // nothing is trimmed

    EXPECT_FALSE(screen.dialogVisible);
    EXPECT_TRUE(screen.visible);
    EXPECT_EQ(screen.graphWidth(GraphTab::Hits), 64);
    EXPECT_EQ(screen.graphWidth(GraphTab::Pages), 32);
    EXPECT_TRUE(desktop.messages.empty());
    EXPECT_EQ(screen.workStatus, QStringLiteral("OK"));
    const std::vector<std::string> expected{"token owner /p&ss word", "hits owner  token-1", "pages owner  token-1"};
    EXPECT_EQ(service.calls, expected);

    // The credentials typed reach the settings at Exit.
    handle([&] { monitor->exitProgram(); });
    EXPECT_TRUE(ended);
    EXPECT_EQ(saved().login, "owner ");
    EXPECT_EQ(saved().password, "p&ss word");
}

TEST_F(Session, AFailedTokenRequestKeepsTheEarlierTokenAndTheConnectingText)
{
    startWith({0, 0, 0, "owner", "pw"});
    service.failToken("HTTP/1.1 500 Internal Server Error");
    handle([&] { monitor->startInitialLoad(); });
    ASSERT_EQ(desktop.messages.size(), 1u);
    EXPECT_EQ(desktop.messages[0].text, QStringLiteral("HTTP/1.1 500 Internal Server Error."));
    EXPECT_EQ(desktop.messages[0].caption, QStringLiteral("Brovanta"));
    EXPECT_EQ(desktop.messages[0].icon, desktop::MessageIcon::Error);
    EXPECT_EQ(screen.workStatus, QStringLiteral("Connecting to stats.example:8080"));
    EXPECT_FALSE(screen.dialogVisible) << "no graph was asked for, no refusal reported";
    // The load counts as started: the next paint does not repeat it.
    EXPECT_TRUE(monitor->initialLoadStarted());
    handle([&] { monitor->startInitialLoad(); });
    EXPECT_EQ(service.calls.size(), 1u);
    // No token is held yet: a poll is refused.
    handle([&] { monitor->refreshGraphs(monitor::RefreshTrigger::Poll); });
    EXPECT_EQ(service.calls.size(), 1u);
    EXPECT_TRUE(screen.dialogVisible);
}

TEST_F(Session, AFailedLogInHasClosedTheDialogAndKeepsTheNewCredentials)
{
    start();
    handle([&] { monitor->startInitialLoad(); });
    ASSERT_TRUE(screen.dialogVisible);
    service.failToken("Socket Error # 111\nConnection refused");
    handle([&] { monitor->logIn("owner", "secret-pw"); });
    EXPECT_FALSE(screen.dialogVisible);
    ASSERT_EQ(desktop.messages.size(), 1u);
    EXPECT_EQ(desktop.messages[0].icon, desktop::MessageIcon::Error);
    EXPECT_EQ(screen.workStatus, QStringLiteral("Connecting to stats.example:8080"));
    // Refresh Graph signs in again with the credentials Log In left.
    service.answerToken("token-2");
    handle([&] { monitor->refreshGraphs(monitor::RefreshTrigger::Button); });
    EXPECT_EQ(service.calls[1], "token owner/secret-pw");
}

TEST_F(Session, LogInChecksConnectivityAsTheFocusComesBackBeforeSigningIn)
{
    desktop.networkConnected = false;
    start();
    handle([&] { monitor->startInitialLoad(); });
    ASSERT_TRUE(screen.dialogVisible);
    desktop.messages.clear();
    std::vector<std::size_t> callsAtBox;
    desktop.whileMessageShown = [&](const ShownMessage&) { callsAtBox.push_back(service.calls.size()); };
    service.answerToken("N/A");
    handle([&] { monitor->logIn("owner", "pw"); });
    ASSERT_GE(desktop.messages.size(), 1u);
    EXPECT_EQ(desktop.messages[0].caption, QStringLiteral("Active internet connection not found"));
    EXPECT_EQ(callsAtBox[0], 0u) << "the check ran before the login request";
    EXPECT_EQ(service.calls.size(), 1u);
}
