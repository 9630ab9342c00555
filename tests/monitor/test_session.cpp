// The session with the service: the token, refusals and Log In.
#include "MonitorFixture.h"

#include <utility>

using namespace testing_support;

// Each test builds its monitor through startWith, whose third field is the stored poll period; 0
// keeps polling off, so only the paint and Log In reach the service.
class Session : public MonitorTest {};

TEST_F(Session, AnEmptyLoginOrPasswordAsksForNoTokenAndTheRefusalShowsTheDialog)
{
    // Each pair needs one empty half, and every pair must end with no token request and only the
    // dialog.
    for (auto credentials : {std::pair<std::string, std::string>{"", "pw"}, {"owner", ""}, {"", ""}}) {
        SCOPED_TRACE(credentials.first + "/" + credentials.second);
        startWith({0, 0, 0, credentials.first, credentials.second});
        handle([&] { monitor->windowPainted(); });
        EXPECT_TRUE(service.calls.empty());
        EXPECT_TRUE(view.dialogVisible);
        EXPECT_TRUE(view.messages.empty()) << "the first refusal of a run is silent";
        EXPECT_EQ(view.workStatus, WorkStatus::Done);
        // Cleared so the next pair's check proves that pair raised the dialog again, rather than
        // seeing it left up from the pair before.
        view.dialogVisible = false;
    }
}

TEST_F(Session, TheWholeBodyIsTheTokenLineEndIncluded)
{
    startWith({0, 0, 0, "owner", "pw"});
    // Only a body of exactly "N/A" or an empty one is a refusal, so this body with its line end is
    // taken whole as the token and sent on in both graph requests.
    service.answerToken("N/A\r\n");
    service.answerGraph(pngGraph(64));
    service.answerGraph(pngGraph(32));
    handle([&] { monitor->windowPainted(); });
    const std::vector<std::string> expected{"token owner/pw", "hits owner N/A\r\n", "pages owner N/A\r\n"};
    EXPECT_EQ(service.calls, expected);
    EXPECT_FALSE(view.dialogVisible);
}

TEST_F(Session, WhileTheTokenIsAskedForTheStatusSaysSoAndThePointerShowsWork)
{
    startWith({0, 0, 0, "owner", "pw"});
    // Called directly rather than through handle, so the token request is left waiting and the
    // in-between state can be checked before settle() plays the queued answers.
    monitor->windowPainted();
    ASSERT_TRUE(service.waitingForToken());
    EXPECT_EQ(view.workStatus, WorkStatus::Connecting);
    EXPECT_TRUE(view.busy);
    service.answerToken("token-1");
    service.answerGraph(pngGraph(64));
    service.answerGraph(pngGraph(32));
    service.settle();
    EXPECT_EQ(view.workStatus, WorkStatus::Done);
    EXPECT_FALSE(view.busy);
}

TEST_F(Session, TheFirstRefusalIsSilentAndLaterOnesWarnBeforeTheDialog)
{
    startWith({0, 0, 0, "owner", "wrong"});
    // The first refusal of a run only raises the dialog; refusals after it warn first.
    service.answerToken("N/A");
    handle([&] { monitor->windowPainted(); });
    EXPECT_TRUE(view.messages.empty());
    EXPECT_TRUE(view.dialogVisible);
    EXPECT_EQ(view.workStatus, WorkStatus::Done);

    // Log In with another wrong password: the warning first, and the dialog
    // again only once it is closed.
    service.answerToken("");
    handle([&] { monitor->logIn("owner", "still wrong"); });
    ASSERT_TRUE(view.messageOpen());
    EXPECT_EQ(view.openMessage(), MessageKind::LoginProblem);
    EXPECT_FALSE(view.dialogVisible) << "Log In closed the dialog; it comes back after the warning";
    closeMessage();
    EXPECT_TRUE(view.dialogVisible);
    EXPECT_FALSE(view.messageOpen());
    const std::vector<std::string> expected{"token owner/wrong", "token owner/still wrong"};
    EXPECT_EQ(service.calls, expected);
}

TEST_F(Session, LogInWithAnEmptyPasswordAsksNothingAndWarnsOnTheSecondRefusal)
{
    start();
    handle([&] { monitor->windowPainted(); });
    ASSERT_TRUE(view.dialogVisible);
    // An empty password sends nothing yet still counts as a refusal; the paint's silent refusal
    // came first, so this one warns.
    handle([&] { monitor->logIn("owner", ""); });
    EXPECT_TRUE(service.calls.empty());
    EXPECT_EQ(view.messageKinds(), std::vector<MessageKind>{MessageKind::LoginProblem});
    closeMessage();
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
    // The login's trailing space and the password's '&' and space must reach the service and the
    // settings as typed.
    handle([&] { monitor->logIn("owner ", "p&ss word"); });  // nothing is trimmed

    EXPECT_FALSE(view.dialogVisible);
    EXPECT_TRUE(view.visible);
    EXPECT_EQ(view.graphWidth(GraphTab::Hits), 64);
    EXPECT_EQ(view.graphWidth(GraphTab::Pages), 32);
    EXPECT_TRUE(view.messages.empty());
    EXPECT_EQ(view.workStatus, WorkStatus::Done);
    // The call strings join fields with one space, so the login "owner " gives two spaces before
    // the token.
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
    // A failed request is not a refusal: it shows a Failure box carrying the error text and raises
    // no dialog.
    service.failToken("HTTP/1.1 500 Internal Server Error");
    handle([&] { monitor->windowPainted(); });
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(view.messages[0].kind, MessageKind::Failure);
    EXPECT_EQ(view.messages[0].detail, QStringLiteral("HTTP/1.1 500 Internal Server Error"));
    EXPECT_EQ(view.workStatus, WorkStatus::Connecting);
    EXPECT_FALSE(view.busy);
    EXPECT_FALSE(view.dialogVisible) << "no graph was asked for, no refusal reported";
    // The load counts as started: the next paint does not repeat it.
    handle([&] { monitor->windowPainted(); });
    EXPECT_EQ(service.calls.size(), 1u);
    // No token is held yet: a poll is refused.
    view.typePeriod(QStringLiteral("1"));
    handle([&] { desktop.clock.advance(kMinute); });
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
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(view.messages[0].kind, MessageKind::Failure);
    EXPECT_EQ(view.workStatus, WorkStatus::Connecting);
    // Refresh Graph signs in again with the credentials Log In left.
    closeMessage();
    service.answerToken("token-2");
    service.answerGraph(pngGraph(64));
    handle([&] { monitor->refreshGraphs(); });
    // calls[0] is the failed Log In's request; index 1 is the Refresh Graph sign-in, which must
    // carry the password Log In left behind.
    EXPECT_EQ(service.calls[1], "token owner/secret-pw");
}

TEST_F(Session, LogInChecksConnectivityAsTheFocusComesBackBeforeSigningIn)
{
    desktop.networkConnected = false;
    start();
    handle([&] { monitor->windowPainted(); });
    ASSERT_TRUE(view.dialogVisible);
    view.messages.clear();
    // Set to 99 so the check below fails if the hook never ran.
    std::size_t callsWhenWarned = 99;
    // The hook runs when the window is shown after Log In. It records how many calls had gone out
    // when the connectivity check warned, which proves the check ran before the token request.
    view.onWindowShown = [&] {
        monitor->checkConnectivity();
        callsWhenWarned = service.calls.size();
    };
    // Called directly so the token request stays waiting, showing that the load went ahead without
    // the warning being closed.
    monitor->logIn("owner", "pw");
    ASSERT_GE(view.messages.size(), 1u);
    EXPECT_EQ(view.messages[0].kind, MessageKind::NoConnection);
    EXPECT_EQ(callsWhenWarned, 0u) << "the check ran before the login request";
    EXPECT_TRUE(service.waitingForToken()) << "the load does not wait for the warning's OK";
}

// Log In pressed while a refresh waits on the service (a poll's graph, or a
// Refresh Graph's token request still judging the old password): that
// refresh ends quietly, with no box and no dialog of its own, and the load
// with the typed credentials runs at once.
TEST_F(Session, LogInDuringARefreshEndsItQuietlyAndLoadsWithTheTypedCredentials)
{
    struct Case {
        const char* name;
        bool byButton;  // Refresh Graph (waits for its token) or a poll (waits for a graph)
        std::string answer;
        std::vector<std::string> callsAfterTheClick;
        bool dialogVisible;
        std::vector<MessageKind> boxes;
    };
    const Case cases[] = {
        {"poll, accepted",
         false,
         "token-new",
         {"token second/pw2", "hits second token-new", "pages second token-new"},
         false,
         {}},
        {"poll, refused", false, "N/A", {"token second/pw2"}, false, {MessageKind::LoginProblem}},
        {"Refresh Graph, accepted",
         true,
         "token-new",
         {"token second/pw2", "hits second token-new", "pages second token-new"},
         false,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The service and view are rebuilt and SetUp runs again so each case starts from nothing;
        // the monitor.reset() at the loop's end drops the previous case's monitor.
        service = ScriptedService();
        view = RecordingView();
        SetUp();
        // Refused once, so any further refusal warns; then signed in.
        startWith({0, 0, 1, "owner", "wrong"});
        service.answerToken("N/A");
        handle([&] { monitor->windowPainted(); });
        service.answerToken("token-old");
        service.answerGraph(pngGraph(64));
        service.answerGraph(pngGraph(32));
        handle([&] { monitor->logIn("owner", "pw"); });
        ASSERT_FALSE(view.dialogVisible);
        // The dialog is put up again so the test can check that the second Log In closes it at
        // once.
        view.askForCredentials();  // refused later on, say: the dialog is up again
        service.calls.clear();
        view.messages.clear();

        // Not wrapped in handle, so the refresh stays waiting on its token (button) or its hits
        // graph (poll) when Log In comes.
        if (c.byButton)
            monitor->refreshGraphs();
        else
            desktop.clock.advance(kMinute);
        ASSERT_TRUE(service.waiting());
        // Kept so the expected calls can begin with whichever request was under way.
        const std::string underWay = service.calls.back();

        // The new load uses these answers. Widths 65 and 33 differ from the earlier 64 and 32, so
        // the widths shown prove they came from this load.
        service.answerToken(c.answer);
        service.answerGraph(pngGraph(65));
        service.answerGraph(pngGraph(33));
        handle([&] { monitor->logIn("second", "pw2"); });

        EXPECT_EQ(service.givenUp, 1) << "the request under way was given up";
        std::vector<std::string> expected{underWay};
        expected.insert(expected.end(), c.callsAfterTheClick.begin(), c.callsAfterTheClick.end());
        EXPECT_EQ(service.calls, expected);
        EXPECT_EQ(view.messageKinds(), c.boxes);
        EXPECT_EQ(view.dialogVisible, c.dialogVisible) << "the dialog closed at once";
        // Only the refused case has a box. Closing it brings the dialog back, and the refused load
        // leaves the graphs unchecked.
        if (!c.boxes.empty()) {
            closeMessage();
            EXPECT_TRUE(view.dialogVisible) << "the load's own refusal asks again";
        } else {
            EXPECT_EQ(view.graphWidth(GraphTab::Hits), 65);
            EXPECT_EQ(view.graphWidth(GraphTab::Pages), 33);
        }
        monitor.reset();
    }
}
