// The session with the service: the token, refusals and Log In.
#include "MonitorFixture.h"

#include <QTimer>

#include <utility>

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
        handle([&] { monitor->windowPainted(); });
        EXPECT_TRUE(service.calls.empty());
        EXPECT_TRUE(view.dialogVisible);
        EXPECT_TRUE(desktop.messages.empty()) << "the first refusal of a run is silent";
        EXPECT_EQ(view.workStatus, QStringLiteral("OK"));
        view.dialogVisible = false;
    }
}

TEST_F(Session, TheWholeBodyIsTheTokenLineEndIncluded)
{
    startWith({0, 0, 0, "owner", "pw"});
    service.answerToken("N/A\r\n");
    handle([&] { monitor->windowPainted(); });
    const std::vector<std::string> expected{"token owner/pw", "hits owner N/A\r\n", "pages owner N/A\r\n"};
    EXPECT_EQ(service.calls, expected);
    EXPECT_FALSE(view.dialogVisible);
}

TEST_F(Session, TheConnectingTextShowsWhileTheTokenIsAskedFor)
{
    startWith({0, 0, 0, "owner", "pw"});
    QString shownWhileAsking;
    service.whileAsked = [&] { shownWhileAsking = view.workStatus; };
    service.answerToken("token-1");
    handle([&] { monitor->windowPainted(); });
    EXPECT_EQ(shownWhileAsking, QStringLiteral("Connecting to stats.example:8080"));
}

TEST_F(Session, TheFirstRefusalIsSilentAndLaterOnesWarn)
{
    startWith({0, 0, 0, "owner", "wrong"});
    service.answerToken("N/A");
    handle([&] { monitor->windowPainted(); });
    EXPECT_TRUE(desktop.messages.empty());
    EXPECT_TRUE(view.dialogVisible);
    EXPECT_EQ(view.workStatus, QStringLiteral("OK"));

    // Log In with another wrong password: the warning first, then the dialog again.
    service.answerToken("");
    bool dialogShownBeforeTheWarning = true;
    desktop.whileMessageShown = [&](const ShownMessage&) { dialogShownBeforeTheWarning = view.dialogVisible; };
    handle([&] { monitor->logIn("owner", "still wrong"); });
    ASSERT_EQ(desktop.messages.size(), 1u);
    EXPECT_EQ(desktop.messages[0].text, kLoginProblem);
    EXPECT_EQ(desktop.messages[0].caption, QStringLiteral("Login Problem"));
    EXPECT_EQ(desktop.messages[0].icon, desktop::MessageIcon::Warning);
    EXPECT_FALSE(dialogShownBeforeTheWarning) << "Log In closed the dialog; it comes back after the warning";
    EXPECT_TRUE(view.dialogVisible);
    const std::vector<std::string> expected{"token owner/wrong", "token owner/still wrong"};
    EXPECT_EQ(service.calls, expected);
}

TEST_F(Session, LogInWithAnEmptyPasswordAsksNothingAndWarnsOnTheSecondRefusal)
{
    start();
    handle([&] { monitor->windowPainted(); });
    ASSERT_TRUE(view.dialogVisible);
    handle([&] { monitor->logIn("owner", ""); });
    EXPECT_TRUE(service.calls.empty());
    ASSERT_EQ(desktop.messages.size(), 1u);
    EXPECT_EQ(desktop.messages[0].text, kLoginProblem);
    EXPECT_TRUE(view.dialogVisible);
}

TEST_F(Session, LogInSignsInFetchesBothGraphsAndBringsTheHiddenWindowBack)
{
    start();
    handle([&] { monitor->windowPainted(); });
    view.hideWindow();  // closed to the notification area
    service.answerToken("token-1");
    service.answerGraph(pngGraph(64));
    service.answerGraph(pngGraph(32));
    handle([&] { monitor->logIn("owner ", "p&ss word"); });  // nothing is trimmed

    EXPECT_FALSE(view.dialogVisible);
    EXPECT_TRUE(view.visible);
    EXPECT_EQ(view.graphWidth(GraphTab::Hits), 64);
    EXPECT_EQ(view.graphWidth(GraphTab::Pages), 32);
    EXPECT_TRUE(desktop.messages.empty());
    EXPECT_EQ(view.workStatus, QStringLiteral("OK"));
    const std::vector<std::string> expected{"token owner /p&ss word", "hits owner  token-1", "pages owner  token-1"};
    EXPECT_EQ(service.calls, expected);

    // The credentials typed reach the settings at Exit.
    handle([&] { monitor->exitProgram(); });
    EXPECT_EQ(desktop.programEnded, 1);
    EXPECT_EQ(saved().login, "owner ");
    EXPECT_EQ(saved().password, "p&ss word");
}

TEST_F(Session, AFailedTokenRequestKeepsTheEarlierTokenAndTheConnectingText)
{
    startWith({0, 0, 0, "owner", "pw"});
    service.failToken("HTTP/1.1 500 Internal Server Error");
    handle([&] { monitor->windowPainted(); });
    ASSERT_EQ(desktop.messages.size(), 1u);
    EXPECT_EQ(desktop.messages[0].text, QStringLiteral("HTTP/1.1 500 Internal Server Error."));
    EXPECT_EQ(desktop.messages[0].caption, QStringLiteral("Brovanta"));
    EXPECT_EQ(desktop.messages[0].icon, desktop::MessageIcon::Error);
    EXPECT_EQ(view.workStatus, QStringLiteral("Connecting to stats.example:8080"));
    EXPECT_FALSE(view.dialogVisible) << "no graph was asked for, no refusal reported";
    // The load counts as started: the next paint does not repeat it.
    handle([&] { monitor->windowPainted(); });
    EXPECT_EQ(service.calls.size(), 1u);
    // No token is held yet: a poll is refused.
    handle([&] { monitor->refreshGraphs(monitor::RefreshTrigger::Poll); });
    EXPECT_EQ(service.calls.size(), 1u);
    EXPECT_TRUE(view.dialogVisible);
}

TEST_F(Session, AFailedLogInHasClosedTheDialogAndKeepsTheNewCredentials)
{
    start();
    handle([&] { monitor->windowPainted(); });
    ASSERT_TRUE(view.dialogVisible);
    service.failToken("Socket Error # 111\nConnection refused");
    handle([&] { monitor->logIn("owner", "secret-pw"); });
    EXPECT_FALSE(view.dialogVisible);
    ASSERT_EQ(desktop.messages.size(), 1u);
    EXPECT_EQ(desktop.messages[0].icon, desktop::MessageIcon::Error);
    EXPECT_EQ(view.workStatus, QStringLiteral("Connecting to stats.example:8080"));
    // Refresh Graph signs in again with the credentials Log In left.
    service.answerToken("token-2");
    handle([&] { monitor->refreshGraphs(monitor::RefreshTrigger::Button); });
    EXPECT_EQ(service.calls[1], "token owner/secret-pw");
}

TEST_F(Session, LogInChecksConnectivityAsTheFocusComesBackBeforeSigningIn)
{
    desktop.networkConnected = false;
    start();
    handle([&] { monitor->windowPainted(); });
    ASSERT_TRUE(view.dialogVisible);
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

// A Log In click that waited while a graph was fetched runs at the refresh's
// next pending-event point. Its whole load comes once that refresh has ended:
// a new token for the typed credentials, then both graphs with it, or the
// refusal with its warning and the dialog.
TEST_F(Session, LogInDuringARefreshLoadsOnceTheRefreshHasEnded)
{
    struct Case {
        const char* name;
        std::string answer;
        std::vector<std::string> callsAfterTheClick;
        bool dialogVisible;
        std::size_t warnings;
    };
    const Case cases[] = {
        {"accepted", "token-new", {"token second/pw2", "hits second token-new", "pages second token-new"}, false, 0},
        {"refused", "N/A", {"token second/pw2"}, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service = ScriptedService();
        view = RecordingView();
        SetUp();
        // Signed in at the second try: the next refusal warns.
        startWith({0, 0, 0, "owner", "wrong"});
        service.answerToken("N/A");
        handle([&] { monitor->windowPainted(); });
        service.answerToken("token-old");
        service.answerGraph(pngGraph(64));
        service.answerGraph(pngGraph(32));
        handle([&] { monitor->logIn("owner", "pw"); });
        ASSERT_FALSE(view.dialogVisible);
        service.calls.clear();

        bool clicked = false;
        service.whileFetching = [&] {
            if (std::exchange(clicked, true))
                return;
            // The click waits in the event queue while the fetch blocks.
            QTimer::singleShot(0, [&] { handle([&] { monitor->logIn("second", "pw2"); }); });
        };
        service.answerGraph(pngGraph(64));
        service.answerGraph(pngGraph(32));
        service.answerToken(c.answer);
        service.answerGraph(pngGraph(65));
        service.answerGraph(pngGraph(33));
        handle([&] { monitor->refreshGraphs(monitor::RefreshTrigger::Poll); });

        ASSERT_TRUE(clicked);
        std::vector<std::string> expected{"hits owner token-old", "pages owner token-old"};
        expected.insert(expected.end(), c.callsAfterTheClick.begin(), c.callsAfterTheClick.end());
        EXPECT_EQ(service.calls, expected);
        EXPECT_EQ(view.dialogVisible, c.dialogVisible);
        EXPECT_EQ(desktop.messages.size(), c.warnings);
        if (c.warnings) {
            EXPECT_EQ(desktop.messages[0].text, kLoginProblem);
        }
        if (!c.dialogVisible) {
            EXPECT_EQ(view.graphWidth(GraphTab::Hits), 65);
            EXPECT_EQ(view.graphWidth(GraphTab::Pages), 33);
        }
        monitor.reset();
    }
}
