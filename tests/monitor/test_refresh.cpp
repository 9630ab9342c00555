// The graph refresh: which graphs each trigger fetches, what the views keep,
// and when a missing graph is reported.
#include "MonitorFixture.h"

using namespace testing_support;
using monitor::RefreshTrigger;

namespace {

const QString kNoData = QStringLiteral("Could not get data from Brovanta. Check internet connection.");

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

struct ErrorBoxCase {
    const char* name;
    RefreshTrigger trigger;
    GraphTab tab;
    Answer hits;   // the service's answer to the hits request (if made)
    Answer pages;  // ... and to the pages request
    bool pagesShownBefore;
    bool expectHitsRequest;
    bool expectPagesRequest;
    bool expectErrorBox;
};

void PrintTo(const ErrorBoxCase& c, std::ostream* os) { *os << c.name; }

constexpr auto Button = RefreshTrigger::Button;
constexpr auto Poll = RefreshTrigger::Poll;
constexpr auto Hits = GraphTab::Hits;
constexpr auto Pages = GraphTab::Pages;

}  // namespace

class Refresh : public MonitorTest {
protected:
    void SetUp() override
    {
        MonitorTest::SetUp();
        // Signed in; the initial load got the hits graph but no pages graph.
        startWith({0, 0, 0, "owner", "pw"});
        service.answerToken("token-1");
        service.answerGraph(pngGraph(64));
        service.answerGraph(std::nullopt);
        handle([&] { monitor->windowPainted(); });
        service.calls.clear();
        desktop.messages.clear();
    }

    // A poll that shows a pages graph of this width.
    void showPagesGraph(int width)
    {
        service.answerGraph(pngGraph(70));
        service.answerGraph(pngGraph(width));
        handle([&] { monitor->refreshGraphs(Poll); });
        service.calls.clear();
        desktop.messages.clear();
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

    handle([&] { monitor->refreshGraphs(c.trigger); });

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

    if (c.expectErrorBox) {
        ASSERT_EQ(desktop.messages.size(), 1u);
        EXPECT_EQ(desktop.messages[0].text, kNoData);
        EXPECT_EQ(desktop.messages[0].caption, QStringLiteral("Error"));
        EXPECT_EQ(desktop.messages[0].icon, desktop::MessageIcon::Error);
    } else {
        EXPECT_TRUE(desktop.messages.empty());
    }
    EXPECT_EQ(view.workStatus, QStringLiteral("OK"));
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
        handle([&] { monitor->refreshGraphs(Button); });  // the service refuses a new session
        service.calls.clear();
        view.showGraph(Hits, QImage(70, 30, QImage::Format_RGB32));
        view.showGraph(Pages, QImage(50, 30, QImage::Format_RGB32));
        view.hideWindow();
        view.dialogVisible = false;

        handle([&] { monitor->refreshGraphs(Poll); });
        EXPECT_TRUE(service.calls.empty());
        EXPECT_EQ(view.graphWidth(Hits), 0);
        EXPECT_EQ(view.graphWidth(Pages), 50);
        EXPECT_TRUE(view.dialogVisible);
        EXPECT_FALSE(view.visible) << "a refused poll does not bring the window back";
        EXPECT_EQ(view.workStatus, QStringLiteral("OK"));
    }
}

TEST_F(Refresh, ATokenDifferingOnlyInCaseIsUsed)
{
    service.answerToken("n/a");
    service.answerGraph(pngGraph(64));
    handle([&] { monitor->refreshGraphs(Button); });
    const std::vector<std::string> expected{"token owner/pw", "hits owner n/a"};
    EXPECT_EQ(service.calls, expected);
    EXPECT_FALSE(view.dialogVisible);
}

TEST_F(Refresh, APagesTabRefreshLeavesTheHitsViewEmpty)
{
    monitor->turnTab(Pages);
    service.answerToken("token-2");
    service.answerGraph(pngGraph(32));
    handle([&] { monitor->refreshGraphs(Button); });
    EXPECT_EQ(view.graphWidth(Hits), 0);
    EXPECT_EQ(view.graphWidth(Pages), 32);
    // The next poll uses the token Refresh Graph got.
    handle([&] { monitor->refreshGraphs(Poll); });
    EXPECT_EQ(service.calls.back(), "pages owner token-2");
}

TEST_F(Refresh, APollDuringAnOpenErrorBoxIsDropped)
{
    view.typePeriod(QStringLiteral("1"));
    int nested = 0;
    desktop.whileMessageShown = [&](const ShownMessage&) {
        // The box's own loop delivers a poll tick while it is open.
        if (nested++ == 0)
            desktop.clock.advance(kMinute);
    };
    service.answerGraph(QByteArray("<html>"));
    service.answerGraph(QByteArray("<html>"));
    handle([&] { monitor->refreshGraphs(Poll); });
    EXPECT_EQ(desktop.messages.size(), 1u);
    EXPECT_EQ(service.calls.size(), 2u) << "the nested poll fetched nothing";
    EXPECT_EQ(view.elapsed, QStringLiteral("Elapsed: 0 min")) << "the tick itself was handled";
}

TEST_F(Refresh, TheWorkPaneReadsConnectingUntilTheFirstFetchEndsThenOK)
{
    std::vector<QString> seenWhileFetching;
    service.whileFetching = [&] { seenWhileFetching.push_back(view.workStatus); };
    service.answerGraph(std::nullopt);  // a failed fetch ends with "OK" too
    service.answerGraph(pngGraph(32));
    handle([&] { monitor->refreshGraphs(Poll); });
    const std::vector<QString> expected{QStringLiteral("Connecting to stats.example:8080"), QStringLiteral("OK")};
    EXPECT_EQ(seenWhileFetching, expected);
    EXPECT_EQ(view.workStatus, QStringLiteral("OK"));
}
