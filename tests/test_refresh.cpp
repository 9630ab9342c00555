/*
 * Drives the main window's refresh handler, Button1Click, against a test peer whose HTTP replies
 * are queued beforehand, and checks which requests go out, what the two graph views show
 * afterwards and when an error box appears. The sender passed to the handler picks the path:
 * Button1 first logs in again for a new session token and then fetches only the active tab's
 * graph, while Timer1 reuses the stored token and fetches both graphs, hits first. Replies are
 * queued one per expected request, in request order, before the handler is called. Message boxes
 * are recorded by the fixture instead of being shown.
 */
#include "support/WindowFixture.h"

#include "platform/ImageView.h"
#include "platform/PeriodEdit.h"
#include "platform/StatusPane.h"
#include "platform/Timer.h"

#include <QPushButton>
#include <QTabWidget>

using testing_support::httpResponse;
using testing_support::pngPicture;
using testing_support::WindowTest;

namespace {

// Text the error box must carry when a graph could not be fetched.
const QString kNoData = QStringLiteral("Could not get data from Brovanta. Check internet connection.");
const std::string kHtml404 = "<html><body>Not found</body></html>";

enum class Answer { Picture, PictureUnderError, HtmlPage, EmptyBody };

// Builds the raw HTTP response for one kind of answer; pictures are PNGs 40 high and of the given
// width, so a view's width afterwards tells which request filled it (64 for hits, 32 for pages).
std::string answerBytes(Answer a, int width)
{
    switch (a) {
    case Answer::Picture: return httpResponse(200, pngPicture(width, 40));
    case Answer::PictureUnderError: return httpResponse(500, pngPicture(width, 40), "Internal Server Error");
    case Answer::HtmlPage: return httpResponse(404, kHtml404, "Not Found");
    case Answer::EmptyBody: return httpResponse(200, "");
    }
    // Returns an empty response for any value outside the enum.
    return {};
}

bool isPicture(Answer a)
{
    // An answer counts as a picture by its body, not its status, so a PNG sent with status 500
    // still counts.
    return a == Answer::Picture || a == Answer::PictureUnderError;
}

}  // namespace

class Refresh : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        startSignedIn("owner", "pw");
        // SID holds a usable token so a Timer1 run can fetch without logging in first.
        main->Tag = 1;  // the initial load is not under test here
        main->SID = "token-1";
    }
    // Button1Click picks its path from the sender pointer, so this returns the object that a
    // button press or a poll tick would pass.
    QObject* sender(bool button) const { return button ? static_cast<QObject*>(main->Button1) : main->Timer1; }
};

// Which graphs a run fetches, and when it reports a missing one.
struct ErrorBoxCase {
    const char* name;
    bool button;          // Button1, else Timer1
    int tab;              // 0 hits, 1 pages
    Answer hits;          // the service's answer to the hits request (if made)
    Answer pages;         // ... and to the pages request
    // Whether the pages view already holds a 50-wide picture when the run starts.
    bool pagesShownBefore;
    // The three expectations: which graph requests are sent, and whether exactly one error box
    // appears.
    bool expectHitsRequest;
    bool expectPagesRequest;
    bool expectErrorBox;
};

void PrintTo(const ErrorBoxCase& c, std::ostream* os)
{
    *os << c.name;
}

class RefreshErrorBox : public Refresh, public ::testing::WithParamInterface<ErrorBoxCase> {};

TEST_P(RefreshErrorBox, FetchesAndReportsAsTheTableSays)
{
    const ErrorBoxCase& c = GetParam();
    // The tab is set before the run because a Button1 run fetches only the graph of this tab.
    main->PageControl1->setCurrentIndex(c.tab);
    const QImage earlierPages(50, 30, QImage::Format_RGB32);
    if (c.pagesShownBefore)
        main->IE2->setPicture(earlierPages);
    // The hits view starts with a 70-wide picture that no row expects to survive: it ends at 64 or
    // 0, so each run clears it before fetching.
    main->IE1->setPicture(QImage(70, 30, QImage::Format_RGB32));
    // Closing the window first lets the last check show whether the run brought it back.
    main->close();

    // A Button1 run logs in first, and the body "token-2" becomes the new session token.
    if (c.button)
        peer.reply(httpResponse(200, "token-2"));
    if (c.expectHitsRequest)
        peer.reply(answerBytes(c.hits, 64));
    if (c.expectPagesRequest)
        peer.reply(answerBytes(c.pages, 32));

    main->Button1Click(sender(c.button));

    const auto requests = peer.requests();
    // next walks the recorded requests in the order they must appear; rfind with position 0 is a
    // prefix test on each request line.
    std::size_t next = 0;
    if (c.button) {
        ASSERT_GT(requests.size(), next);
        // The trailing space after "pw" shows the password is the last thing in the request
        // target, followed by the protocol part of the request line.
        EXPECT_EQ(requests[next++].rfind("GET /checklogin.php?account=owner&password=pw ", 0), 0u);
    }
    if (c.expectHitsRequest) {
        ASSERT_GT(requests.size(), next);
        EXPECT_EQ(requests[next++].rfind("GET /show_hits_vis.php?mode=0&", 0), 0u);
    }
    if (c.expectPagesRequest) {
        ASSERT_GT(requests.size(), next);
        EXPECT_EQ(requests[next++].rfind("GET /show_pages.php?mode=00&", 0), 0u);
    }
    // No request beyond the expected ones was sent.
    EXPECT_EQ(requests.size(), next);

    // The hits view shows a graph only when this run fetched one.
    EXPECT_EQ(main->IE1->pictureWidth(), c.expectHitsRequest && isPicture(c.hits) ? 64 : 0);
    // The pages view shows a new graph, or keeps what it had.
    const int pagesBefore = c.pagesShownBefore ? 50 : 0;
    // Worked case "ButtonPagesFailShownBefore": no pages picture arrives, so IE2 keeps its earlier
    // width of 50.
    EXPECT_EQ(main->IE2->pictureWidth(), c.expectPagesRequest && isPicture(c.pages) ? 32 : pagesBefore);

    // The box appears only for a failed graph of the active tab, and for the pages graph only when
    // the pages view had nothing before the run.
    if (c.expectErrorBox) {
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, kNoData);
        EXPECT_EQ(boxes[0].caption, QStringLiteral("Error"));
        EXPECT_EQ(boxes[0].flags, platform::MB_ICONERROR);
    } else {
        EXPECT_TRUE(boxes.empty());
    }
    // The status pane reads "OK" after each row, error box or not.
    EXPECT_EQ(statusText(), "OK");
    EXPECT_EQ(main->isVisible(), !c.button) << "only a Timer1 run brings the window back";
}

// Rule shown by the rows: on the hits tab a failed hits graph always gives a box, since the hits
// view was cleared; on the pages tab a failed pages graph gives one only if no earlier pages
// picture remains; a failed graph of the other tab never does.
INSTANTIATE_TEST_SUITE_P(Table, RefreshErrorBox, ::testing::Values(
    // Refresh Graph: a new token, then only the active tab's graph.
    ErrorBoxCase{"ButtonHitsOk", true, 0, Answer::Picture, Answer::Picture, false, true, false, false},
    ErrorBoxCase{"ButtonHitsHtml", true, 0, Answer::HtmlPage, Answer::Picture, true, true, false, true},
    ErrorBoxCase{"ButtonHitsEmpty", true, 0, Answer::EmptyBody, Answer::Picture, false, true, false, true},
    ErrorBoxCase{"ButtonPagesOk", true, 1, Answer::Picture, Answer::Picture, false, false, true, false},
    ErrorBoxCase{"ButtonPagesFailNeverShown", true, 1, Answer::Picture, Answer::HtmlPage, false, false, true, true},
    ErrorBoxCase{"ButtonPagesFailShownBefore", true, 1, Answer::Picture, Answer::HtmlPage, true, false, true, false},
    // Poll or initial load: both graphs, hits first.
    ErrorBoxCase{"TimerBothOk", false, 0, Answer::Picture, Answer::Picture, false, true, true, false},
    ErrorBoxCase{"TimerHitsTabHitsFail", false, 0, Answer::HtmlPage, Answer::Picture, false, true, true, true},
    ErrorBoxCase{"TimerHitsTabPagesFail", false, 0, Answer::Picture, Answer::HtmlPage, false, true, true, false},
    ErrorBoxCase{"TimerPagesTabHitsFail", false, 1, Answer::HtmlPage, Answer::Picture, false, true, true, false},
    ErrorBoxCase{"TimerPagesTabPagesFailNeverShown", false, 1, Answer::Picture, Answer::EmptyBody, false, true, true, true},
    ErrorBoxCase{"TimerPagesTabPagesFailShownBefore", false, 1, Answer::Picture, Answer::HtmlPage, true, true, true, false},
    ErrorBoxCase{"TimerBothFailHitsTab", false, 0, Answer::HtmlPage, Answer::HtmlPage, true, true, true, true},
    ErrorBoxCase{"PictureUnderErrorStatusIsShown", false, 0, Answer::PictureUnderError, Answer::PictureUnderError, false, true, true, false}),
    [](const ::testing::TestParamInfo<ErrorBoxCase>& info) { return std::string(info.param.name); });

TEST_F(Refresh, RefusedTokenFetchesNothingAndShowsTheLoginDialog)
{
    // Both "N/A" and the empty string are refused tokens.
    for (const char* refused : {"N/A", ""}) {
        SCOPED_TRACE(refused);
        main->SID = refused;
        main->IE1->setPicture(QImage(70, 30, QImage::Format_RGB32));
        main->IE2->setPicture(QImage(50, 30, QImage::Format_RGB32));
        main->close();
        // The call passes Timer1, so this is a poll run.
        main->Button1Click(main->Timer1);
        EXPECT_TRUE(peer.requests().empty());
        EXPECT_EQ(main->IE1->pictureWidth(), 0);
        // The refused poll clears the hits view but leaves the 50-wide pages picture in place.
        EXPECT_EQ(main->IE2->pictureWidth(), 50);
        EXPECT_TRUE(login->isVisible());
        EXPECT_FALSE(main->isVisible()) << "a refused poll does not bring the window back";
        EXPECT_EQ(statusText(), "OK");
        // Hiding the dialog lets the next iteration's visibility check start from a hidden dialog.
        login->hide();
    }
}

TEST_F(Refresh, TokenDifferingOnlyInCaseIsUsed)
{
    // The refused token is matched with case, so "n/a" is sent as a session token.
    main->SID = "n/a";
    peer.reply(httpResponse(200, pngPicture(64, 40)));
    peer.reply(httpResponse(200, pngPicture(32, 40)));
    main->Button1Click(main->Timer1);
    ASSERT_EQ(peer.requests().size(), 2u);
    // Encoded, the token becomes n%2Fa; the trailing space shows it is the last parameter of the
    // request line.
    EXPECT_NE(peer.requests()[0].find("&session=n%2Fa "), std::string::npos);
    EXPECT_FALSE(login->isVisible());
}

TEST_F(Refresh, PagesTabRefreshLeavesTheHitsViewEmpty)
{
    main->IE1->setPicture(QImage(70, 30, QImage::Format_RGB32));
    main->PageControl1->setCurrentIndex(1);
    peer.reply(httpResponse(200, "token-2"));
    peer.reply(httpResponse(200, pngPicture(32, 40)));
    // click() goes through the button's signal connection rather than calling the handler
    // directly.
    main->Button1->click();
    // The hits view is cleared even though only the pages graph was fetched.
    EXPECT_EQ(main->IE1->pictureWidth(), 0);
    EXPECT_EQ(main->IE2->pictureWidth(), 32);
    EXPECT_EQ(main->SID, "token-2");
    // Turning to the hits tab fetches nothing.
    main->PageControl1->setCurrentIndex(0);
    EXPECT_EQ(peer.requests().size(), 2u);
    // The hits view stays empty after the tab change, since no request follows it.
    EXPECT_EQ(main->IE1->pictureWidth(), 0);
}

TEST_F(Refresh, APollDuringAnOpenErrorBoxIsDropped)
{
    // With the period at "1", advancing the clock by 60000 ms is one full period and delivers one
    // poll tick.
    main->Edit1->setText("1");
    // The two 404 replies answer the outer run's two graph requests; a nested fetch would find no
    // reply queued and would show up in the request count.
    peer.reply(httpResponse(404, kHtml404, "Not Found"));
    peer.reply(httpResponse(404, kHtml404, "Not Found"));
    int nested = 0;
    // Runs while the first error box is open; the counter makes the tick happen only once.
    onMessageBox = [&] {
        // The box's own loop delivers a poll tick while it is open.
        if (nested++ == 0)
            clock.advance(60000);
    };
    main->Button1Click(main->Timer1);
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_EQ(peer.requests().size(), 2u) << "the nested poll fetched nothing";
    // The nested tick still reset the elapsed time shown in the status pane, though it fetched
    // nothing.
    EXPECT_EQ(main->RzP3->Caption(), QStringLiteral("Elapsed: 0 min")) << "the tick itself was handled";
}
