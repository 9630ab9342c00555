/*
 * Tests how the main window gets a session token and uses it. GetSID asks /checklogin.php with the
 * login and password URL-encoded and keeps the whole response body as SID, while "N/A" stands for
 * no token. The login dialog (`login`) feeds eLogin and ePassword into the same request through
 * Button3 and then loads both graphs. The first refusal is silent and later ones warn; HTTP
 * errors, an unreachable service and a missing network connection each end in a message box
 * recorded in `boxes`.
 */
#include "support/WindowFixture.h"

#include "platform/ImageView.h"
#include "service/LoginClient.h"

#include <QLineEdit>
#include <QPushButton>

using testing_support::httpResponse;
using testing_support::pngPicture;
using testing_support::WindowTest;

namespace {
// The text of the warning box shown for a refused login after the first.
const QString kLoginProblem =
    QStringLiteral("Could not connect to Brovanta - invalid login/password or account does not exist.");
}

class Session : public WindowTest {};

TEST_F(Session, GetSIDWithAnEmptyFieldSendsNothing)
{
    startProgram();
    settle();  // the initial load, done with
    // Each pair has at least one empty field. Each call resets SID to "N/A" and leaves the status
    // on the peer's address without sending a request.
    for (auto credentials : {std::pair<std::string, std::string>{"", "pw"}, {"owner", ""}, {"", ""}}) {
        main->Login = credentials.first;
        main->Password = credentials.second;
        main->SID = "earlier";
        main->GetSID();
        EXPECT_EQ(main->SID, "N/A");
        EXPECT_EQ(statusText(), "Connecting to 127.0.0.1:" + std::to_string(peer.port()));
    }
    // Checked after all three pairs: none of them reached the peer.
    EXPECT_TRUE(peer.requests().empty());
}

// The body "N/A\r\n" is kept as it is, untrimmed, so it does not equal the "N/A" that means no
// token.
TEST_F(Session, GetSIDKeepsTheWholeBodyAsTheToken)
{
    startSignedIn("owner", "pw");
    peer.reply(httpResponse(200, "N/A\r\n"));
    main->GetSID();
    EXPECT_EQ(main->SID, "N/A\r\n");
    ASSERT_EQ(peer.requests().size(), 1u);
    EXPECT_EQ(peer.requests()[0].rfind("GET /checklogin.php?account=owner&password=pw HTTP/1.1\r\n", 0), 0u);
}

// The first reply refuses the initial load's login; the empty second body answers the Log In click
// and is treated as a refusal too. After the first refusal only the dialog appears, with no box,
// and the status returns to "OK".
TEST_F(Session, FirstRefusalIsSilentAndLaterOnesWarn)
{
    startSignedIn("owner", "wrong");
    peer.reply(httpResponse(200, "N/A"));
    peer.reply(httpResponse(200, ""));
    settle();  // the initial load
    EXPECT_EQ(peer.requests().size(), 1u);
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(login->isVisible());
    EXPECT_EQ(main->IdHTTP1->Tag, 0);
    EXPECT_EQ(statusText(), "OK");

    // Log In with another wrong password: the warning first, then the dialog again.
    login->eLogin->setText("owner");
    login->ePassword->setText("still wrong");
    // The warning box comes before the dialog is shown again, and the login typed stays in the
    // field.
    login->Button3->click();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, kLoginProblem);
    EXPECT_EQ(boxes[0].caption, QStringLiteral("Login Problem"));
    EXPECT_EQ(boxes[0].flags, platform::MB_ICONWARNING);
    EXPECT_TRUE(login->isVisible());
    EXPECT_EQ(login->eLogin->text(), QStringLiteral("owner"));
    EXPECT_EQ(peer.requests().size(), 2u);
}

// The initial load with no stored credentials sent nothing and was the silent first refusal. So
// Log In with an empty password sends nothing and already warns.
TEST_F(Session, LogInWithAnEmptyPasswordSendsNothingAndWarnsOnTheSecondRefusal)
{
    startProgram();
    settle();
    ASSERT_TRUE(login->isVisible());
    login->eLogin->setText("owner");
    login->Button3->click();
    EXPECT_TRUE(peer.requests().empty());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, kLoginProblem);
    EXPECT_TRUE(login->isVisible());
}

// The trailing space and the '&' are kept and sent URL-encoded (%20, %26), so the password cannot
// break the query. The token from the first reply is used for both graph requests, and the hidden
// window is shown.
TEST_F(Session, LogInEndToEndFetchesBothGraphsAndShowsTheHiddenWindow)
{
    startProgram();
    settle();
    main->close();  // hidden in the notification area
    ASSERT_FALSE(main->isVisible());
    login->eLogin->setText("owner ");  // a trailing space is kept
    login->ePassword->setText("p&ss word");
    peer.reply(httpResponse(200, "token-1"));
    peer.reply(httpResponse(200, pngPicture(64, 40)));
    peer.reply(httpResponse(200, pngPicture(32, 20)));
    login->Button3->click();

    EXPECT_FALSE(login->isVisible());
    EXPECT_TRUE(main->isVisible());
    EXPECT_EQ(main->Login, "owner ");
    EXPECT_EQ(main->Password, "p&ss word");
    EXPECT_EQ(main->SID, "token-1");
    EXPECT_EQ(main->IE1->pictureWidth(), 64);
    EXPECT_EQ(main->IE2->pictureWidth(), 32);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(statusText(), "OK");
    const auto requests = peer.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].rfind("GET /checklogin.php?account=owner%20&password=p%26ss%20word HTTP/1.1\r\n", 0), 0u);
    EXPECT_EQ(requests[1].rfind("GET /show_hits_vis.php?mode=0&account=owner%20&session=token-1 HTTP/1.1\r\n", 0), 0u);
    EXPECT_EQ(requests[2].rfind("GET /show_pages.php?mode=00&account=owner%20&session=token-1 HTTP/1.1\r\n", 0), 0u);
}

// A 500 answer to the initial login shows an error box with the status line. SID stays "N/A", the
// status stays on "Connecting to …", and the login dialog is not shown.
TEST_F(Session, AFailedLoginRequestLeavesTheTokenAndTheStatusText)
{
    startSignedIn("owner", "pw");
    peer.reply(httpResponse(500, "oops", "Internal Server Error"));
    settle();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("HTTP/1.1 500 Internal Server Error."));
    EXPECT_EQ(boxes[0].flags, platform::MB_ICONERROR);
    EXPECT_EQ(main->SID, "N/A");
    EXPECT_EQ(statusText(), "Connecting to 127.0.0.1:" + std::to_string(peer.port()));
    EXPECT_FALSE(login->isVisible());
    EXPECT_EQ(peer.requests().size(), 1u);
    // The load counts as started: the next paint does not repeat it.
    main->repaint();
    settle();
    EXPECT_EQ(peer.requests().size(), 1u);
}

// The window is built by hand against a port nothing listens on. Log In hides the dialog before
// the error box, and the box text never contains the password.
TEST_F(Session, UnreachableServiceOnLogInHidesTheDialogAndReports)
{
    MainWindowEnvironment environment;
    environment.endpoint = service::ServiceEndpoint{"http://127.0.0.1:" + std::to_string(testing_support::HttpPeer::unusedPort())};
    main = std::make_unique<TfrmMain>(environment);
    login = main->frmLogin();
    settle();
    ASSERT_TRUE(login->isVisible());
    login->eLogin->setText("owner");
    login->ePassword->setText("secret-pw");
    login->Button3->click();
    EXPECT_FALSE(login->isVisible());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].flags, platform::MB_ICONERROR);
    EXPECT_FALSE(boxes[0].text.contains(QStringLiteral("secret-pw")));
    EXPECT_TRUE(statusText().rfind("Connecting to ", 0) == 0);
    EXPECT_EQ(main->Login, "owner");
}

// With `networkConnected` false the connectivity check fails. `onMessageBox` records how many
// requests the peer had seen at each box.
TEST_F(Session, LogInReturnsTheFocusAndChecksConnectivityBeforeTheLoad)
{
    networkConnected = false;
    startProgram();
    settle();
    ASSERT_TRUE(login->isVisible());
    main->programWindowActivated(login);  // the user works in the dialog
    boxes.clear();
    std::vector<std::size_t> requestsAtBox;
    onMessageBox = [&] { requestsAtBox.push_back(peer.requests().size()); };
    peer.reply(httpResponse(200, "N/A"));
    login->eLogin->setText("owner");
    login->ePassword->setText("pw");
    login->Button3->click();
    ASSERT_GE(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, QStringLiteral("Active internet connection not found"));
    // 0 requests at the first box shows the check ran before the login request. The request is
    // still sent afterwards, which gives the total of 1.
    EXPECT_EQ(requestsAtBox[0], 0u) << "the check ran before the login request";
    EXPECT_EQ(peer.requests().size(), 1u);
}
