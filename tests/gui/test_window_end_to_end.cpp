// The windows, the monitor and the HTTP clients together against a test peer
// on loopback: what the user does, what goes on the wire, what the user sees.
#include "support/WindowFixture.h"

#include "gui/ImageView.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

using namespace testing_support;

class EndToEnd : public WindowTest {
protected:
    // Width of the picture in the named image view; the tests tell which answer reached which view
    // by its width, and 0 means the view was emptied.
    int graphWidth(const char* view) const { return control<gui::ImageView>(view)->pictureWidth(); }

    // Starts with stored credentials and lets the initial load sign in.
    void startSignedIn(const std::string& token)
    {
        // The peer answers in the order queued, so the token, the 64-wide hits graph and the
        // 32-wide pages graph must be queued before start-up sends its three requests.
        peer.reply(httpResponse(200, token));
        peer.reply(httpResponse(200, pngPicture(64, 40)));
        peer.reply(httpResponse(200, pngPicture(32, 20)));
        // Stored credentials let the initial load sign in without the login dialog.
        startWith({0, 0, 0, "owner", "pw"});
        settle();
        ASSERT_TRUE(peer.waitForRequests(3));
        // A hits width of 64 shows the hits answer reached the hits view and not the pages view.
        ASSERT_EQ(graphWidth("hitsView"), 64);
    }
};

TEST_F(EndToEnd, LogInSignsInFetchesBothGraphsAndBringsTheHiddenWindowBack)
{
    startProgram();
    settle();
    // Closing only hides the window; a successful log-in shows it again, as checked below.
    main->close();  // hidden in the notification area
    ASSERT_FALSE(main->isVisible());
    ASSERT_TRUE(loginShown());
    // The space is sent as %20 in the sign-in request and in both graph requests.
    dialogControl<QLineEdit>("loginField")->setText("owner ");  // a trailing space is kept
    // '&' and the space must be percent-encoded (%26, %20), or the password would split the query.
    dialogControl<QLineEdit>("passwordField")->setText("p&ss word");
    peer.reply(httpResponse(200, "token-1"));
    peer.reply(httpResponse(200, pngPicture(64, 40)));
    peer.reply(httpResponse(200, pngPicture(32, 20)));
    dialogControl<QPushButton>("logInButton")->click();
    settle();

    EXPECT_FALSE(loginShown());
    EXPECT_TRUE(main->isVisible());
    EXPECT_EQ(graphWidth("hitsView"), 64);
    EXPECT_EQ(graphWidth("pagesView"), 32);
    EXPECT_TRUE(desktop.messages.empty());
    EXPECT_EQ(statusText(), "OK");
    const auto requests = peer.requests();
    ASSERT_EQ(requests.size(), 3u);
    // rfind with position 0 checks that the request starts with this exact request line.
    EXPECT_EQ(requests[0].rfind("GET /checklogin.php?account=owner%20&password=p%26ss%20word HTTP/1.1\r\n", 0), 0u);
    // The token from the first reply is sent as the session; hits use mode=0 and pages mode=00.
    EXPECT_EQ(requests[1].rfind("GET /show_hits_vis.php?mode=0&account=owner%20&session=token-1 HTTP/1.1\r\n", 0), 0u);
    EXPECT_EQ(requests[2].rfind("GET /show_pages.php?mode=00&account=owner%20&session=token-1 HTTP/1.1\r\n", 0), 0u);
}

TEST_F(EndToEnd, AnUnreachableServiceOnLogInIsReportedWithoutThePassword)
{
    // A port nothing listens on makes the sign-in fail to connect.
    startProgram("http://127.0.0.1:" + std::to_string(HttpPeer::unusedPort()));
    settle();
    ASSERT_TRUE(loginShown());
    dialogControl<QLineEdit>("loginField")->setText("owner");
    dialogControl<QLineEdit>("passwordField")->setText("secret-pw");
    dialogControl<QPushButton>("logInButton")->click();
    settle();
    EXPECT_FALSE(loginShown());
    ASSERT_EQ(desktop.messages.size(), 1u);
    EXPECT_EQ(desktop.messages[0].icon, desktop::MessageIcon::Error);
    EXPECT_FALSE(desktop.messages[0].text.contains(QStringLiteral("secret-pw")));
    // The status stays on the connection attempt that failed.
    EXPECT_EQ(statusText().rfind("Connecting to 127.0.0.1:", 0), 0u);
}

TEST_F(EndToEnd, RefreshGraphOnThePagesTabSignsInAgainAndFetchesOnlyThePagesGraph)
{
    // The initial load already made three requests, so this test's requests are at indices 3 and
    // 4.
    startSignedIn("token-1");
    control<QTabWidget>("graphTabs")->setCurrentIndex(1);
    peer.reply(httpResponse(200, "token-2"));
    peer.reply(httpResponse(200, pngPicture(48, 20)));
    control<QPushButton>("refreshButton")->click();
    settle();
    const auto requests = peer.requests();
    // Refresh on the pages tab sends a new sign-in and one graph request, not two.
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_EQ(requests[3].rfind("GET /checklogin.php?account=owner&password=pw HTTP/1.1\r\n", 0), 0u);
    EXPECT_EQ(requests[4].rfind("GET /show_pages.php?mode=00&account=owner&session=token-2 HTTP/1.1\r\n", 0), 0u);
    EXPECT_EQ(graphWidth("hitsView"), 0) << "the hits view is emptied and not fetched";
    EXPECT_EQ(graphWidth("pagesView"), 48);
}

TEST_F(EndToEnd, APollFetchesBothGraphsWithTheHeldTokenOnTheWire)
{
    // The '/' in this token must reach the wire as %2F.
    startSignedIn("n/a");  // differs from "N/A" in case only: a token
    main->close();
    control<QLineEdit>("periodField")->setText("2");
    peer.reply(httpResponse(200, pngPicture(64, 40)));
    peer.reply(httpResponse(200, pngPicture(32, 20)));
    // Two minutes on the hand-driven clock match the period of 2 typed above, so exactly one poll
    // runs.
    desktop.clock.advance(2 * 60000);
    settle();
    // The poll brings the hidden window back.
    EXPECT_TRUE(main->isVisible());
    const auto requests = peer.requests();
    ASSERT_EQ(requests.size(), 5u) << "a poll asks for no new token";
    EXPECT_EQ(requests[3].rfind("GET /show_hits_vis.php?mode=0&account=owner&session=n%2Fa ", 0), 0u);
    EXPECT_EQ(requests[4].rfind("GET /show_pages.php?mode=00&account=owner&session=n%2Fa ", 0), 0u);
    EXPECT_EQ(control<QLabel>("elapsedPane")->text(), QStringLiteral("Elapsed: 0 min"));
}

TEST_F(EndToEnd, APictureUnderAnErrorStatusIsShownAndAnErrorPageIsNot)
{
    startSignedIn("token-1");
    peer.reply(httpResponse(200, "token-2"));
    // A 500 status whose body decodes as a picture still shows that picture, with no message.
    peer.reply(httpResponse(500, pngPicture(40, 40), "Internal Server Error"));
    control<QPushButton>("refreshButton")->click();
    settle();
    EXPECT_EQ(graphWidth("hitsView"), 40);
    EXPECT_TRUE(desktop.messages.empty());

    peer.reply(httpResponse(200, "token-3"));
    // A body that is no picture empties the hits view and raises exactly one connection message.
    peer.reply(httpResponse(404, "<html><body>Not found</body></html>", "Not Found"));
    control<QPushButton>("refreshButton")->click();
    settle();
    EXPECT_EQ(graphWidth("hitsView"), 0);
    ASSERT_EQ(desktop.messages.size(), 1u);
    EXPECT_EQ(desktop.messages[0].text, QStringLiteral("Could not get data from Brovanta. Check internet connection."));
}
