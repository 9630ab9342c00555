// The service over HTTP against a real peer on loopback: requests run off the
// thread that asks, their answers come back through its event loop, and a
// request given up ends at once and never answers.
#include "monitor/HttpStatisticsService.h"
#include "support/HttpPeer.h"
#include "support/PngPicture.h"
#include "support/RunEvents.h"

#include <QCoreApplication>
#include <QImage>
#include <QTimer>
#include <gtest/gtest.h>

#include <optional>

using namespace testing_support;

namespace {

// A service that accepts the request and never answers it.
PeerReply hung()
{
    PeerReply reply;
    reply.silent = true;
    return reply;
}

// The limits the program uses: a hung service would hold a request 30 s.
const net::RequestLimits kProgramLimits{15, 30, 60};

}  // namespace

TEST(HttpStatisticsService, TheTokenComesBackThroughTheEventLoopWhichRunsMeanwhile)
{
    HttpPeer peer;
    // The service takes its time: the body trickles in over about a second.
    peer.reply(PeerReply{"HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\n", false, false, "token-1", 150});
    monitor::HttpStatisticsService service(net::ServiceEndpoint{peer.baseUrl()}, kProgramLimits);

    std::optional<monitor::TokenAnswer> answer;
    service.requestSessionToken("owner", "pw", [&](const monitor::TokenAnswer& a) { answer = a; });
    EXPECT_FALSE(answer) << "the answer never comes inside the call";

    int ticksWhileWaiting = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (!answer)
            ++ticksWhileWaiting;
    });
    ticker.start(10);
    ASSERT_TRUE(runEventsUntil([&] { return answer.has_value(); }));
    ASSERT_TRUE(answer->has_value()) << answer->error().toStdString();
    EXPECT_EQ(**answer, "token-1");
    EXPECT_GT(ticksWhileWaiting, 0) << "the asking thread handled its events while the request waited";
    ASSERT_EQ(peer.requests().size(), 1u);
    EXPECT_EQ(peer.requests()[0].rfind("GET /checklogin.php?account=owner&password=pw HTTP/1.1\r\n", 0), 0u);
}

TEST(HttpStatisticsService, AFailedLoginAnswersWithTheMessageTheUserIsShown)
{
    HttpPeer peer;
    peer.reply("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n");
    monitor::HttpStatisticsService service(net::ServiceEndpoint{peer.baseUrl()}, kProgramLimits);
    std::optional<monitor::TokenAnswer> answer;
    service.requestSessionToken("owner", "pw", [&](const monitor::TokenAnswer& a) { answer = a; });
    ASSERT_TRUE(runEventsUntil([&] { return answer.has_value(); }));
    ASSERT_FALSE(answer->has_value());
    EXPECT_EQ(answer->error(), QStringLiteral("HTTP/1.1 500 Internal Server Error"));
}

TEST(HttpStatisticsService, GraphsArriveDecodedAndWhatIsNoPictureIsAFailure)
{
    HttpPeer peer;
    peer.replyWith(200, "OK", pngBytes(48, 20).toStdString());
    peer.replyWith(200, "OK", "<html><body>Not found</body></html>");
    monitor::HttpStatisticsService service(net::ServiceEndpoint{peer.baseUrl()}, kProgramLimits);

    std::optional<monitor::GraphAnswer> hits;
    std::optional<monitor::GraphAnswer> pages;
    service.fetchGraph(monitor::GraphTab::Hits, "owner", "t 1", [&](const monitor::GraphAnswer& a) { hits = a; });
    ASSERT_TRUE(runEventsUntil([&] { return hits.has_value(); }));
    service.fetchGraph(monitor::GraphTab::Pages, "owner", "t 1", [&](const monitor::GraphAnswer& a) { pages = a; });
    ASSERT_TRUE(runEventsUntil([&] { return pages.has_value(); }));

    ASSERT_TRUE(hits->has_value());
    EXPECT_EQ((*hits)->size(), QSize(48, 20));
    EXPECT_FALSE(pages->has_value());
    const auto requests = peer.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].rfind("GET /show_hits_vis.php?mode=0&account=owner&session=t%201 HTTP/1.1\r\n", 0), 0u);
    EXPECT_EQ(requests[1].rfind("GET /show_pages.php?mode=00&account=owner&session=t%201 HTTP/1.1\r\n", 0), 0u);
}

// A service that accepts and never answers would hold a request for the idle
// time-out (30 s): given up, the request ends at once, never answers, and the
// next one is made and answered straight away.
TEST(HttpStatisticsService, ARequestGivenUpNeverAnswersAndTheNextGoesAhead)
{
    HttpPeer peer;
    peer.reply(hung());
    peer.replyWith(200, "OK", "token-2");
    monitor::HttpStatisticsService service(net::ServiceEndpoint{peer.baseUrl()}, kProgramLimits);

    bool firstAnswered = false;
    service.requestSessionToken("owner", "pw", [&](const monitor::TokenAnswer&) { firstAnswered = true; });
    ASSERT_TRUE(peer.waitForRequests(1));
    service.giveUp();
    std::optional<monitor::TokenAnswer> second;
    service.requestSessionToken("owner", "pw2", [&](const monitor::TokenAnswer& a) { second = a; });
    ASSERT_TRUE(runEventsUntil([&] { return second.has_value(); }, 20000)) << "the hung request held the next one up";
    ASSERT_TRUE(second->has_value());
    EXPECT_EQ(**second, "token-2");
    QCoreApplication::processEvents();
    EXPECT_FALSE(firstAnswered);
}

// A request given up before the worker reached it (it waited behind a hung
// one) is not sent at all.
TEST(HttpStatisticsService, ARequestGivenUpBeforeItStartedSendsNothing)
{
    HttpPeer peer;
    peer.reply(hung());
    peer.replyWith(200, "OK", "token-3");
    monitor::HttpStatisticsService service(net::ServiceEndpoint{peer.baseUrl()}, kProgramLimits);

    int answers = 0;
    service.requestSessionToken("a", "1", [&](const monitor::TokenAnswer&) { ++answers; });
    ASSERT_TRUE(peer.waitForRequests(1));
    service.requestSessionToken("b", "2", [&](const monitor::TokenAnswer&) { ++answers; });
    service.giveUp();
    std::optional<monitor::TokenAnswer> last;
    service.requestSessionToken("c", "3", [&](const monitor::TokenAnswer& a) { last = a; });
    ASSERT_TRUE(runEventsUntil([&] { return last.has_value(); }, 20000));
    ASSERT_TRUE(last->has_value()) << last->error().toStdString();
    EXPECT_EQ(**last, "token-3");
    EXPECT_EQ(answers, 0);
    const auto requests = peer.requests();
    ASSERT_EQ(requests.size(), 2u) << "a, then c: b was given up before it started";
    EXPECT_EQ(requests[1].rfind("GET /checklogin.php?account=c&password=3 ", 0), 0u);
}

// The program ends while a request waits on a hung service: the service's
// end gives it up and does not wait for the idle time-out.
TEST(HttpStatisticsService, EndingWhileARequestWaitsDoesNotWaitForIt)
{
    HttpPeer peer;
    peer.reply(hung());
    QElapsedTimer took;
    {
        monitor::HttpStatisticsService service(net::ServiceEndpoint{peer.baseUrl()}, kProgramLimits);
        service.fetchGraph(monitor::GraphTab::Hits, "owner", "t",
                           [](const monitor::GraphAnswer&) { ADD_FAILURE() << "answered after the end"; });
        ASSERT_TRUE(peer.waitForRequests(1));
        took.start();
    }
    // Not a timing check: the idle time-out (30 s) is what a missing give-up
    // would cost, far past anything the give-up takes.
    EXPECT_LT(took.elapsed(), 25000);
    QCoreApplication::processEvents();
}
