// The graph refresh: which graphs each trigger fetches, what the views keep,
// and when a missing graph is reported.
#include "MonitorFixture.h"

using namespace testing_support;

namespace {

// What the service answers a graph request with.
enum class Answer { Picture, HtmlPage, EmptyBody, NoAnswer };

std::optional<QByteArray> answerBody(Answer a, int width)
{
    switch (a) {
    case Answer::Picture:
        return pngGraph(width);
    case Answer::HtmlPage:
        return QByteArray("<html><body>Not found</body></html>");
    case Answer::EmptyBody:
        return QByteArray();
    case Answer::NoAnswer:
        return std::nullopt;
    }
    return std::nullopt;
}

// What started the refresh: the "Refresh Graph" button, or a poll.
enum class Trigger { Button, Poll };

struct ErrorBoxCase {
    const char* name;
    Trigger trigger;
    GraphTab tab;
    Answer hits;   // the service's answer to the hits request (if made)
    Answer pages;  // ... and to the pages request
    bool pagesShownBefore;
    bool expectHitsRequest;
    bool expectPagesRequest;
    bool expectErrorBox;
};

void PrintTo(const ErrorBoxCase& c, std::ostream* os) { *os << c.name; }

constexpr auto Button = Trigger::Button;
constexpr auto Poll = Trigger::Poll;
constexpr auto Hits = GraphTab::Hits;
constexpr auto Pages = GraphTab::Pages;

}  // namespace

class Refresh : public MonitorTest {
protected:
    void SetUp() override
    {
        MonitorTest::SetUp();
        // Signed in, polling every minute; the initial load got the hits
        // graph but no pages graph.
        startWith({0, 0, 1, "owner", "pw"});
        service.answerToken("token-1");
        service.answerGraph(pngGraph(64));
        service.answerGraph(std::nullopt);
        handle([&] { monitor->windowPainted(); });
        service.calls.clear();
        view.messages.clear();
    }

    void refresh(Trigger trigger)
    {
        if (trigger == Trigger::Button)
            handle([&] { monitor->refreshGraphs(); });
        else
            handle([&] { desktop.clock.advance(kMinute); });
    }

    // A poll that shows a pages graph of this width.
    void showPagesGraph(int width)
    {
        service.answerGraph(pngGraph(70));
        service.answerGraph(pngGraph(width));
        refresh(Poll);
        service.calls.clear();
        view.messages.clear();
    }
};

class RefreshErrorBox : public Refresh, public ::testing::WithParamInterface<ErrorBoxCase> {};

TEST_P(RefreshErrorBox, FetchesAndReportsAsTheTableSays)
{
    const ErrorBoxCase& c = GetParam();
    monitor->turnTab(c.tab);
    if (c.pagesShownBefore)
        showPagesGraph(50);
    ASSERT_EQ(view.graphWidth(Pages), c.pagesShownBefore ? 50 : 0);
    view.showGraph(Hits, QImage(70, 30, QImage::Format_RGB32));
    view.hideWindow();

    if (c.trigger == Button)
        service.answerToken("token-2");
    if (c.expectHitsRequest)
        service.answerGraph(answerBody(c.hits, 64));
    if (c.expectPagesRequest)
        service.answerGraph(answerBody(c.pages, 32));

    refresh(c.trigger);

    std::vector<std::string> expected;
    const std::string token = c.trigger == Button ? "token-2" : "token-1";
    if (c.trigger == Button)
        expected.push_back("token owner/pw");
    if (c.expectHitsRequest)
        expected.push_back("hits owner " + token);
    if (c.expectPagesRequest)
        expected.push_back("pages owner " + token);
    EXPECT_EQ(service.calls, expected);

    // The hits view shows a graph only when this run fetched one.
    EXPECT_EQ(view.graphWidth(Hits), c.expectHitsRequest && c.hits == Answer::Picture ? 64 : 0);
    // The pages view shows a new graph, or keeps what it had.
    const int pagesBefore = c.pagesShownBefore ? 50 : 0;
    EXPECT_EQ(view.graphWidth(Pages), c.expectPagesRequest && c.pages == Answer::Picture ? 32 : pagesBefore);

    EXPECT_EQ(view.workStatus, WorkStatus::Done);
    if (c.expectErrorBox) {
        ASSERT_EQ(view.messageKinds(), std::vector<MessageKind>{MessageKind::NoGraphData});
        EXPECT_FALSE(view.visible) << "a poll brings the window back once the box is closed";
        closeMessage();
    } else {
        EXPECT_TRUE(view.messages.empty());
    }
    EXPECT_EQ(view.visible, c.trigger == Poll) << "only a poll brings the window back";
}

INSTANTIATE_TEST_SUITE_P(
    Table, RefreshErrorBox,
    ::testing::Values(
        // Refresh Graph: a new token, then only the active tab's graph.
        ErrorBoxCase{"ButtonHitsOk", Button, Hits, Answer::Picture, Answer::Picture, false, true, false, false},
        ErrorBoxCase{"ButtonHitsHtml", Button, Hits, Answer::HtmlPage, Answer::Picture, true, true, false, true},
        ErrorBoxCase{"ButtonHitsEmpty", Button, Hits, Answer::EmptyBody, Answer::Picture, false, true, false, true},
        ErrorBoxCase{"ButtonHitsNoAnswer", Button, Hits, Answer::NoAnswer, Answer::Picture, false, true, false, true},
        ErrorBoxCase{"ButtonPagesOk", Button, Pages, Answer::Picture, Answer::Picture, false, false, true, false},
        ErrorBoxCase{"ButtonPagesFailNeverShown", Button, Pages, Answer::Picture, Answer::HtmlPage, false, false, true,
                     true},
        ErrorBoxCase{"ButtonPagesFailShownBefore", Button, Pages, Answer::Picture, Answer::HtmlPage, true, false, true,
                     false},
        // Poll or initial load: both graphs, hits first.
        ErrorBoxCase{"PollBothOk", Poll, Hits, Answer::Picture, Answer::Picture, false, true, true, false},
        ErrorBoxCase{"PollHitsTabHitsFail", Poll, Hits, Answer::HtmlPage, Answer::Picture, false, true, true, true},
        ErrorBoxCase{"PollHitsTabPagesFail", Poll, Hits, Answer::Picture, Answer::HtmlPage, false, true, true, false},
        ErrorBoxCase{"PollPagesTabHitsFail", Poll, Pages, Answer::HtmlPage, Answer::Picture, false, true, true, false},
        ErrorBoxCase{"PollPagesTabPagesFailNeverShown", Poll, Pages, Answer::Picture, Answer::EmptyBody, false, true,
                     true, true},
        ErrorBoxCase{"PollPagesTabPagesFailShownBefore", Poll, Pages, Answer::Picture, Answer::HtmlPage, true, true,
                     true, false},
        ErrorBoxCase{"PollBothFailHitsTab", Poll, Hits, Answer::HtmlPage, Answer::HtmlPage, true, true, true, true}),
    [](const ::testing::TestParamInfo<ErrorBoxCase>& info) { return std::string(info.param.name); });

TEST_F(Refresh, ARefusedTokenFetchesNothingAndShowsTheLoginDialog)
{
    for (const char* refused : {"N/A", ""}) {
        SCOPED_TRACE(refused);
        service.answerToken(refused);
        refresh(Button);  // the service refuses a new session
        service.calls.clear();
        while (view.messageOpen())
            closeMessage();
        view.showGraph(Hits, QImage(70, 30, QImage::Format_RGB32));
        view.showGraph(Pages, QImage(50, 30, QImage::Format_RGB32));
        view.hideWindow();
        view.dialogVisible = false;

        refresh(Poll);
        EXPECT_TRUE(service.calls.empty());
        EXPECT_EQ(view.graphWidth(Hits), 0);
        EXPECT_EQ(view.graphWidth(Pages), 50);
        closeMessage();  // refused before: the warning comes first
        EXPECT_TRUE(view.dialogVisible);
        EXPECT_FALSE(view.visible) << "a refused poll does not bring the window back";
        EXPECT_EQ(view.workStatus, WorkStatus::Done);
    }
}

TEST_F(Refresh, ATokenDifferingOnlyInCaseIsUsed)
{
    service.answerToken("n/a");
    service.answerGraph(pngGraph(64));
    refresh(Button);
    const std::vector<std::string> expected{"token owner/pw", "hits owner n/a"};
    EXPECT_EQ(service.calls, expected);
    EXPECT_FALSE(view.dialogVisible);
}

TEST_F(Refresh, APagesTabRefreshLeavesTheHitsViewEmpty)
{
    monitor->turnTab(Pages);
    service.answerToken("token-2");
    service.answerGraph(pngGraph(32));
    refresh(Button);
    EXPECT_EQ(view.graphWidth(Hits), 0);
    EXPECT_EQ(view.graphWidth(Pages), 32);
    // The next poll uses the token Refresh Graph got.
    service.answerGraph(pngGraph(64));
    service.answerGraph(pngGraph(32));
    refresh(Poll);
    EXPECT_EQ(service.calls.back(), "pages owner token-2");
}

// The refresh fetches and reports for the tab that was active when it
// started: turning the tab while it waits changes neither.
TEST_F(Refresh, ATabTurnedWhileARefreshWaitsChangesNeitherItsFetchNorItsReport)
{
    monitor->refreshGraphs();  // on the hits tab
    ASSERT_TRUE(service.waitingForToken());
    monitor->turnTab(Pages);
    service.answerToken("token-2");
    service.answerGraph(QByteArray("<html>"));
    service.settle();
    const std::vector<std::string> expected{"token owner/pw", "hits owner token-2"};
    EXPECT_EQ(service.calls, expected);
    EXPECT_EQ(view.messageKinds(), std::vector<MessageKind>{MessageKind::NoGraphData})
        << "the hits graph it was for is missing";
}

TEST_F(Refresh, TheWorkPaneReadsConnectingUntilTheFirstFetchEndsThenOK)
{
    desktop.clock.advance(kMinute);  // a poll: hits, then pages
    ASSERT_TRUE(service.waiting());
    EXPECT_EQ(view.workStatus, WorkStatus::Connecting);
    EXPECT_TRUE(view.busy);
    service.answerGraph(std::nullopt);  // a failed fetch ends with "OK" too
    service.answerNext();
    ASSERT_TRUE(service.waiting()) << "the pages graph is asked for";
    EXPECT_EQ(view.workStatus, WorkStatus::Done);
    EXPECT_TRUE(view.busy) << "work goes on";
    service.answerGraph(pngGraph(32));
    service.answerNext();
    EXPECT_EQ(view.workStatus, WorkStatus::Done);
    EXPECT_FALSE(view.busy);
}
