/*
 * Tests GraphDownloader against a local HttpPeer that plays back queued replies in order and
 * records the head of each request it receives. The tests cover what goes on the wire, which
 * addresses are refused before any connection, how bodies are framed, redirects, cookies, proxy
 * settings, size limits, time-outs and giving up part way. Each fixture owns a fresh peer and
 * downloader, so a test's replies are taken only by that test's own fetches. Small helpers turn a
 * FetchResult into a comparable body or failure kind and split a recorded head into its request
 * line and header lines. The giving-up tests run the fetch on a second thread and raise the stop
 * flag or a Cancellation from the test thread.
 */
#include "net/GraphDownloader.h"

#include "AnswerLimits.h"
#include "FailurePrinters.h"
#include "GivingUp.h"
#include "GraphAddress.h"
#include "support/HttpPeer.h"
#ifndef _WIN32
#include "support/NeverAcceptingPeer.h"
#endif

#include <QByteArray>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

using net::Cancellation;
using net::FailureKind;
using net::GraphAddress;
using net::GraphDownloader;
using net::parseGraphAddress;
using testing_support::HttpPeer;
#ifndef _WIN32
using testing_support::NeverAcceptingPeer;
#endif
using testing_support::PeerReply;

namespace {

using FetchResult = outcome::Expected<QByteArray, net::RequestFailure>;

// The body, or the failure spelt out, so that a comparison with the body
// expected shows what went wrong.
QByteArray bodyOf(const FetchResult& result)
{
    // The failure text comes from the PrintTo overloads of FailurePrinters.h, so it carries both
    // the kind and the detail.
    return result ? *result : QByteArray::fromStdString("(failed: " + ::testing::PrintToString(result.error()) + ")");
}

// Why the fetch failed; nothing when it gave a body.
std::optional<FailureKind> failureOf(const FetchResult& result)
{
    // Comparing this optional with a FailureKind is false when a body came back, so an expected
    // failure that did not happen still shows up.
    return result ? std::nullopt : std::optional(result.error().kind);
}

// This is everything before the first CRLF; when there is none, find gives npos and substr returns
// the whole head.
std::string requestLine(const std::string& head) { return head.substr(0, head.find("\r\n")); }

std::vector<std::string> headerLines(const std::string& head)
{
    std::vector<std::string> lines;
    // Starts just after the request line. The loop stops at the empty line that closes the head,
    // so body bytes are never read as headers.
    std::size_t start = head.find("\r\n") + 2;
    for (std::size_t end; (end = head.find("\r\n", start)) != std::string::npos && end != start; start = end + 2)
        lines.push_back(head.substr(start, end - start));
    return lines;
}

bool hasHeaderNamed(const std::string& head, const std::string& name)
{
    for (const std::string& line : headerLines(head)) {
        // The name is compared without case and must be followed at once by a colon, so looking
        // for Cookie does not match a Cookie2 line.
        if (QByteArray::fromStdString(line).toLower().startsWith(QByteArray::fromStdString(name).toLower() + ":"))
            return true;
    }
    return false;
}

// Sets (or removes) an environment variable for one test and puts the old
// value back afterwards.
class ScopedEnv {
public:
    // The constructor records whether the variable was set at all, so a variable that was unset is
    // unset again rather than left with an empty value.
    ScopedEnv(const char* name, std::optional<QByteArray> value)
        : name_(name),
          old_(qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name)) : std::nullopt)
    {
        set(value);
    }
    ~ScopedEnv() { set(old_); }

private:
    // A nullopt value removes the variable instead of setting it to empty.
    void set(const std::optional<QByteArray>& value)
    {
        if (value)
            qputenv(name_, *value);
        else
            qunsetenv(name_);
    }
    const char* name_;
    std::optional<QByteArray> old_;
};

class GraphDownloaderTest : public ::testing::Test {
protected:
    // The object name is appended unchanged to the peer's base URL, so callers include its leading
    // slash.
    FetchResult fetch(const std::string& objectName) { return downloader.fetch(peer.baseUrl() + objectName); }

    HttpPeer peer;
    // The two bounds are the connect and idle time-outs, in the order the time-out tests below use
    // them; five seconds leaves the wire tests clear of both.
    GraphDownloader downloader{net::RequestLimits{5, 5}};
};

}  // namespace

TEST_F(GraphDownloaderTest, SendsAPlainDirectGetWithTheLoaderAgent)
{
    peer.replyWith(200, "OK", "picture bytes");

    const auto body = fetch("/show_hits_vis.php?mode=0&account=demo&session=a1b2");

    EXPECT_EQ(bodyOf(body), "picture bytes");
    ASSERT_EQ(peer.requests().size(), 1u);
    const std::string head = peer.requests().front();
    EXPECT_EQ(requestLine(head), "GET /show_hits_vis.php?mode=0&account=demo&session=a1b2 HTTP/1.1");
    const std::vector<std::string> headers = headerLines(head);
    auto has = [&](const std::string& line) {
        return std::find(headers.begin(), headers.end(), line) != headers.end();
    };
    // User-Agent must be exactly this line, asterisk included.
    EXPECT_TRUE(has("User-Agent: Mozilla/4.*")) << head;
    // The Host header carries the peer's port, since the peer never listens on 80.
    EXPECT_TRUE(has("Host: 127.0.0.1:" + std::to_string(peer.port()))) << head;
    EXPECT_TRUE(has("Cache-Control: no-cache")) << head;
    // Each name is matched without case and with its colon, so any header of that name fails the
    // test.
    for (const char* absent :
         {"Proxy-Connection", "Accept-Encoding", "Cookie", "Authorization", "Content-Length", "Referer"})
        EXPECT_FALSE(hasHeaderNamed(head, absent)) << absent << " in\n" << head;
}

TEST_F(GraphDownloaderTest, EveryFetchOpensAConnectionOfItsOwn)
{
    peer.replyWith(200, "OK", "one");
    peer.replyWith(200, "OK", "two");

    EXPECT_EQ(bodyOf(fetch("/a")), "one");
    EXPECT_EQ(bodyOf(fetch("/b")), "two");

    // Two connections for two fetches shows that no connection is kept for reuse.
    EXPECT_EQ(peer.connectionCount(), 2);
}

struct ObjectNameCase {
    const char* objectName;
    const char* target;  // as it must appear in the request line
};

void PrintTo(const ObjectNameCase& c, std::ostream* out)
{
    *out << ::testing::PrintToString(std::string(c.objectName));
}

class ObjectNameOnTheWire : public GraphDownloaderTest, public ::testing::WithParamInterface<ObjectNameCase> {};

TEST_P(ObjectNameOnTheWire, GoesOutUnchangedSaveForBytesThatWouldBreakTheLine)
{
    peer.replyWith(200, "OK", "x");

    ASSERT_EQ(bodyOf(fetch(GetParam().objectName)), "x");

    ASSERT_EQ(peer.requests().size(), 1u);
    EXPECT_EQ(requestLine(peer.requests().front()), std::string("GET ") + GetParam().target + " HTTP/1.1");
}

// Dot segments, a fragment, a broken percent escape, characters that URLs usually escape and a
// high byte all go out unchanged. Only the space and CR LF in the last case are percent-encoded,
// because they would break the request line.
INSTANTIATE_TEST_SUITE_P(
    Targets, ObjectNameOnTheWire,
    ::testing::Values(ObjectNameCase{"/show_pages.php?mode=00&account=demo&session=F00D",
                                     "/show_pages.php?mode=00&account=demo&session=F00D"},
                      ObjectNameCase{"/a/../b/./c", "/a/../b/./c"},
                      ObjectNameCase{"/g?account=a+b&session=%zz#frag", "/g?account=a+b&session=%zz#frag"},
                      ObjectNameCase{"/g?account=\\{}|^\"<>&session=\xe9", "/g?account=\\{}|^\"<>&session=\xe9"},
                      ObjectNameCase{"/g?account=a b&session=tok\r\n", "/g?account=a%20b&session=tok%0D%0A"}));

TEST_F(GraphDownloaderTest, CapitalSchemeIsFetched)
{
    peer.replyWith(200, "OK", "caps");

    // The scheme is checked without case, so capitals reach the peer as a normal fetch.
    const auto body = downloader.fetch("HTTP://127.0.0.1:" + std::to_string(peer.port()) + "/x");

    EXPECT_EQ(bodyOf(body), "caps");
}

TEST_F(GraphDownloaderTest, AddressesFailingTheChecksMakeNoRequest)
{
    const std::string hostPort = "127.0.0.1:" + std::to_string(peer.port());
    // Each of these fails a check before any connection is made. The scheme must be http and must
    // open the address, and a host must be followed by a slash.
    const std::vector<std::string> refused = {
        "ftp://" + hostPort + "/x",
        "https://" + hostPort + "/x",
        " http://" + hostPort + "/x",
        "http://" + hostPort,           // no "/" after the host
        "http://" + hostPort + "?x=1",  // no "/" at all
        "http:/" + hostPort + "/x",
        "http://user@" + hostPort + "/x",  // curl would read a user name there
        "http:///x",                       // no host
        "",
    };
    for (const std::string& address : refused)
        EXPECT_EQ(failureOf(downloader.fetch(address)), FailureKind::InvalidAddress) << address;

    // No refused address reached the peer, not even as a connection.
    EXPECT_EQ(peer.connectionCount(), 0);
}

struct AddressCase {
    const char* address;
    const char* host;
    long port;
    const char* objectName;
};

void PrintTo(const AddressCase& c, std::ostream* out) { *out << c.address; }

class AddressParsing : public ::testing::TestWithParam<AddressCase> {};

TEST_P(AddressParsing, SplitsHostPortAndObjectName)
{
    const std::optional<GraphAddress> parsed = parseGraphAddress(GetParam().address);

    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->host, GetParam().host);
    EXPECT_EQ(parsed->port, GetParam().port);
    EXPECT_EQ(parsed->objectName, GetParam().objectName);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, AddressParsing,
    ::testing::Values(
        AddressCase{"http://www.example.com/show_pages.php?mode=00", "www.example.com", 80, "/show_pages.php?mode=00"},
        AddressCase{"HtTp://Host/", "Host", 80, "/"}, AddressCase{"http://host:8080/a/b", "host", 8080, "/a/b"},
        AddressCase{"http://host:notanumber/a", "host", 80, "/a"}, AddressCase{"http://host:/a", "host", 80, "/a"},
        AddressCase{"http://host:0/a", "host", 80, "/a"}, AddressCase{"http://host:65536/a", "host", 80, "/a"},
        AddressCase{"http://host:1:2/a", "host", 80, "/a"}, AddressCase{"http://host:-1/a", "host", 80, "/a"},
        AddressCase{"http://host:+81/a", "host", 80, "/a"}, AddressCase{"http://host:81x/a", "host", 80, "/a"},
        AddressCase{"http://host:99999999999999999999/a", "host", 80, "/a"},
        AddressCase{"http://host:65535/a", "host", 65535, "/a"}, AddressCase{"http://host?q=1/a", "host?q=1", 80, "/a"},
        AddressCase{"http://host/a?next=http://other:81/b", "host", 80, "/a?next=http://other:81/b"}));

TEST(AddressChecks, RefusesAddressesWithoutSchemeOrPath)
{
    for (const char* address : {"ftp://host/a", "http:/host/a", "http://host", "http:", "", "mailto:http://host/a"})
        EXPECT_FALSE(parseGraphAddress(address).has_value()) << address;
}

struct StatusCase {
    int status;
    const char* reason;
    const char* body;
};

void PrintTo(const StatusCase& c, std::ostream* out) { *out << c.status; }

class StatusIgnored : public GraphDownloaderTest, public ::testing::WithParamInterface<StatusCase> {};

// The status line is never checked: the bodies of 404, 500 and 403 answers, and an empty 200 body,
// come back as successes.
TEST_P(StatusIgnored, BodyIsHandedOnWhateverTheStatus)
{
    peer.replyWith(GetParam().status, GetParam().reason, GetParam().body);

    EXPECT_EQ(bodyOf(fetch("/graph")), GetParam().body);
}

INSTANTIATE_TEST_SUITE_P(Statuses, StatusIgnored,
                         ::testing::Values(StatusCase{200, "OK", "\x89PNG\r\n\x1a\n..."},
                                           StatusCase{404, "Not Found", "<html>missing</html>"},
                                           StatusCase{500, "Internal Server Error", "GIF89a..."},
                                           StatusCase{403, "Forbidden", "<html>no</html>"}, StatusCase{200, "OK", ""}));

struct FramingCase {
    const char* name;
    PeerReply reply;
    const char* body;
};

void PrintTo(const FramingCase& c, std::ostream* out) { *out << c.name; }

class BodyFraming : public GraphDownloaderTest, public ::testing::WithParamInterface<FramingCase> {};

TEST_P(BodyFraming, WholeBodyIsRead)
{
    peer.reply(GetParam().reply);

    EXPECT_EQ(bodyOf(fetch("/graph")), GetParam().body);
}

// Chunked bodies are decoded, a body with no length is read until the peer ends it, and bytes with
// no HTTP head at all are taken as the body. BrokenRead expects the six bytes that arrived as a
// success, although the head promised 100. A connection closed without any answer gives an empty
// body, not a failure.
INSTANTIATE_TEST_SUITE_P(
    Framings, BodyFraming,
    ::testing::Values(FramingCase{"Chunked",
                                  {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                                   "4\r\nGIF8\r\n3\r\n9a.\r\n0\r\n\r\n"},
                                  "GIF89a."},
                      FramingCase{"UntilClose", {"HTTP/1.1 200 OK\r\n\r\nBM whole", true}, "BM whole"},
                      FramingCase{"NoHeadAtAll", {"GIF89a raw", true}, "GIF89a raw"},
                      FramingCase{
                          "BrokenRead", {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nGIF89a", true}, "GIF89a"},
                      FramingCase{"ClosedWithoutAnswer", {"", true}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(GraphDownloaderTest, RedirectIsFollowedToThePicture)
{
    // The Location is relative, so the next hop goes to the same peer.
    peer.replyWith(302, "Found", "<html>moved</html>", {"Location: /pictures/hits.png"});
    peer.replyWith(200, "OK", "\x89PNG picture");

    const auto body = fetch("/show_hits_vis.php?mode=0");

    EXPECT_EQ(bodyOf(body), "\x89PNG picture");
    ASSERT_EQ(peer.requests().size(), 2u);
    EXPECT_EQ(requestLine(peer.requests()[1]), "GET /pictures/hits.png HTTP/1.1");
    // The redirected request carries the same User-Agent as the first.
    EXPECT_TRUE(hasHeaderNamed(peer.requests()[1], "User-Agent"));
}

TEST_F(GraphDownloaderTest, RedirectToAnotherSchemeIsNotFollowed)
{
    // The redirect is not followed, and the 302 answer's own body is handed back.
    peer.replyWith(302, "Found", "moved away", {"Location: https://127.0.0.1:1/x"});

    EXPECT_EQ(bodyOf(fetch("/graph")), "moved away");
    EXPECT_EQ(peer.requests().size(), 1u);
}

TEST_F(GraphDownloaderTest, EndlessRedirectsStopAfterTheLimit)
{
    // The loop queues one more reply than can be used, so a fetch that went past the limit would
    // show as an extra request.
    for (int i = 0; i <= net::kMaxGraphRedirects + 1; ++i)
        peer.replyWith(302, "Found", "loop " + std::to_string(i), {"Location: /graph"});

    const auto body = fetch("/graph");

    // With a limit of N the peer sees N+1 requests, and the last 302 body, "loop N", is returned
    // as the result rather than a failure.
    EXPECT_EQ(bodyOf(body), "loop " + QByteArray::number(net::kMaxGraphRedirects));
    EXPECT_EQ(peer.requests().size(), std::size_t(net::kMaxGraphRedirects + 1));
}

TEST_F(GraphDownloaderTest, CookieSetByOneAnswerIsSentWithTheNextFetch)
{
    peer.replyWith(200, "OK", "first", {"Set-Cookie: visit=42; Path=/"});
    peer.replyWith(200, "OK", "second");
    peer.replyWith(200, "OK", "other downloader");

    // The first answer sets a cookie with Path=/, so it applies to "/show_pages.php" as well.
    EXPECT_EQ(bodyOf(fetch("/show_hits_vis.php")), "first");
    EXPECT_EQ(bodyOf(fetch("/show_pages.php")), "second");
    GraphDownloader other{net::RequestLimits{5, 5}};
    EXPECT_EQ(bodyOf(other.fetch(peer.baseUrl() + "/show_pages.php")), "other downloader");

    const auto requests = peer.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_FALSE(hasHeaderNamed(requests[0], "Cookie"));
    const auto second = headerLines(requests[1]);
    EXPECT_NE(std::find(second.begin(), second.end(), "Cookie: visit=42"), second.end()) << requests[1];
    // The second downloader sends no cookie, which shows each downloader keeps its own store.
    EXPECT_FALSE(hasHeaderNamed(requests[2], "Cookie")) << "a cookie store is per downloader";
}

TEST_F(GraphDownloaderTest, ProxyEnvironmentIsIgnored)
{
    HttpPeer proxy;
    const QByteArray proxyUrl = QByteArray::fromStdString(proxy.baseUrl());
    ScopedEnv httpProxy("http_proxy", proxyUrl);
    ScopedEnv allProxy("all_proxy", proxyUrl);
    ScopedEnv allProxyUpper("ALL_PROXY", proxyUrl);
    ScopedEnv noProxy("no_proxy", std::nullopt);
    ScopedEnv noProxyUpper("NO_PROXY", std::nullopt);
    peer.replyWith(200, "OK", "direct");

    EXPECT_EQ(bodyOf(fetch("/graph")), "direct");

    // The proxy peer saw no connection at all, so the fetch went straight to the service.
    EXPECT_EQ(proxy.connectionCount(), 0);
    ASSERT_EQ(peer.requests().size(), 1u);
    EXPECT_FALSE(hasHeaderNamed(peer.requests().front(), "Proxy-Connection"));
}

TEST_F(GraphDownloaderTest, BodyOverTheLimitEndsTheAttempt)
{
    // Going a full MiB over the limit makes the size check fire whether it reads the
    // Content-Length or counts the bytes received.
    const std::size_t size = net::kMaxGraphBodyBytes + 1024 * 1024;
    peer.reply("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n" + std::string(size, 'x'));

    EXPECT_EQ(failureOf(fetch("/endless")), FailureKind::BodyTooLarge);
}

TEST_F(GraphDownloaderTest, BodyAtTheLimitIsKept)
{
    // A body exactly at the limit is kept, so the limit includes its own size.
    const std::size_t size = net::kMaxGraphBodyBytes;
    peer.replyWith(200, "OK", std::string(size, 'y'));

    const auto body = fetch("/large");

    ASSERT_TRUE(body.has_value()) << ::testing::PrintToString(body.error());
    EXPECT_EQ(static_cast<std::size_t>(body->size()), size);
}

TEST_F(GraphDownloaderTest, RefusedConnectionMakesNoRequest)
{
    // The port comes from unusedPort, so the connection is refused at once rather than timing out.
    EXPECT_EQ(failureOf(downloader.fetch("http://127.0.0.1:" + std::to_string(HttpPeer::unusedPort()) + "/graph")),
              FailureKind::CouldNotConnect);
}

#ifndef _WIN32  // the never-accepting port is made with Linux's own means
// Nothing but the connect time-out can end this fetch within the test's time
// (CTest's limit is two minutes).
TEST(GraphDownloaderTimeout, ServiceThatNeverTakesTheConnectionEndsTheAttempt)
{
    const NeverAcceptingPeer peer;
    // The 600-second deadline is out of reach, so only the one-second connect time-out can end
    // this fetch.
    GraphDownloader downloader{net::RequestLimits{1, 1, 600}};

    EXPECT_EQ(failureOf(downloader.fetch(peer.baseUrl() + "/graph")), FailureKind::ConnectTimedOut);
}
#endif

TEST(GraphDownloaderTimeout, SilentServiceEndsTheAttempt)
{
    HttpPeer peer;
    PeerReply hang;
    hang.silent = true;
    peer.reply(hang);
    GraphDownloader downloader{net::RequestLimits{1, 1}};

    // The peer takes the request and never answers, so this is the idle time-out rather than the
    // connect one.
    EXPECT_EQ(failureOf(downloader.fetch(peer.baseUrl() + "/graph")), FailureKind::IdleTimedOut);
    // Exactly one request shows that the fetch was given up without a retry.
    EXPECT_EQ(peer.requests().size(), 1u);
}

TEST(GraphDownloaderTimeout, ServiceStoppingHalfwayEndsTheAttempt)
{
    HttpPeer peer;
    PeerReply stall;
    // The peer stops after 6 of 1000 promised bytes, so the idle time-out also applies in the
    // middle of a body.
    stall.bytes = "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nGIF89a";
    peer.reply(stall);
    GraphDownloader downloader{net::RequestLimits{1, 1}};

    EXPECT_EQ(failureOf(downloader.fetch(peer.baseUrl() + "/graph")), FailureKind::IdleTimedOut);
}

TEST(GraphDownloaderTimeout, ZeroBoundsAreTakenAsOneSecond)
{
    HttpPeer peer;
    peer.replyWith(200, "OK", "picture");
    GraphDownloader downloader{net::RequestLimits{0, 0, 0}};

    // A fetch whose bounds are all zero still gets its body, so zero is never read as no time at
    // all.
    EXPECT_EQ(bodyOf(downloader.fetch(peer.baseUrl() + "/graph")), "picture");
}

namespace {

// The head of an answer at once, then a body of 130 bytes at 2 bytes a second
// (65 seconds): the idle rule sees data all the time.
PeerReply tricklingAnswer(const std::string& head = "HTTP/1.1 200 OK\r\n")
{
    PeerReply r;
    r.bytes = head + "Content-Length: 130\r\n\r\n";
    r.trickle = std::string(130, 'x');
    r.trickleIntervalMs = 500;
    return r;
}

}  // namespace

TEST(GraphDownloaderTimeout, TricklingAnswerIsGivenUpAtTheDeadline)
{
    HttpPeer peer;
    peer.reply(tricklingAnswer());
    // The idle bound of 5 seconds is never reached because a byte comes every 500 ms, so only the
    // 2-second deadline can end the fetch.
    GraphDownloader downloader{net::RequestLimits{5, 5, 2}};

    EXPECT_EQ(failureOf(downloader.fetch(peer.baseUrl() + "/graph")), FailureKind::DeadlineReached);
    EXPECT_EQ(peer.requests().size(), 1u);
}

TEST(GraphDownloaderTimeout, DeadlineCoversTheRedirectHopsTogether)
{
    HttpPeer peer;
    // Each answer alone ends well within the deadline; together they do not.
    for (int i = 0; i < 4; ++i) {
        PeerReply hop;
        hop.bytes = "HTTP/1.1 302 Found\r\nLocation: /graph\r\nContent-Length: 3\r\n\r\n";
        hop.trickle = "abc";
        hop.trickleIntervalMs = 400;
        peer.reply(hop);
    }
    peer.replyWith(200, "OK", "picture");
    GraphDownloader downloader{net::RequestLimits{5, 5, 3}};

    EXPECT_EQ(failureOf(downloader.fetch(peer.baseUrl() + "/graph")), FailureKind::DeadlineReached);
    // Fewer than five requests means the final 200 answer was never reached.
    EXPECT_LT(peer.requests().size(), 5u);
}

// --- Given up: by the stop flag, or by a Cancellation from another thread ------

namespace {

using testing_support::GiveUp;
using testing_support::GivingUp;
using testing_support::kHangGuard;

// The members are built in declaration order, so givingUp exists before the downloader copies its
// limits(), whose stop pointer refers into givingUp.
class FetchGivenUp : public ::testing::TestWithParam<GiveUp> {
protected:
    // Runs the fetch on a thread of its own, as the program's worker does.
    std::future<FetchResult> fetchOnAnotherThread(const std::string& objectName)
    {
        // The address is built on the test thread and captured by value, so the worker thread
        // touches only the downloader and givingUp.
        return std::async(std::launch::async, [this, address = peer.baseUrl() + objectName] {
            return downloader.fetch(address, givingUp.cancellation());
        });
    }

    HttpPeer peer;
    GivingUp givingUp{GetParam()};
    GraphDownloader downloader{givingUp.limits()};
};

}  // namespace

// A service that has taken the request and holds its answer: only giving up
// can end the fetch before the idle time-out.
TEST_P(FetchGivenUp, FetchTheServiceHoldsEndsAtOnceAndTheDownloaderServesTheNext)
{
    PeerReply hang;
    hang.silent = true;
    peer.reply(hang);
    peer.replyWith(200, "OK", "picture");

    auto held = fetchOnAnotherThread("/graph");
    // Waiting until the peer holds the request means giving up happens while the fetch waits, not
    // before it sends.
    ASSERT_TRUE(peer.waitForRequests(1));
    givingUp.raiseWhileWaiting();

    ASSERT_EQ(held.wait_for(kHangGuard), std::future_status::ready) << "not over within the hang guard";
    // The failure kind tells the two ways apart: Stopped for the flag, Cancelled for the
    // Cancellation.
    EXPECT_EQ(failureOf(held.get()), givingUp.kind());

    givingUp.lower();
    // After lower() the same downloader fetches normally, and the queued picture reply goes to
    // this fetch.
    EXPECT_EQ(bodyOf(downloader.fetch(peer.baseUrl() + "/after", givingUp.cancellation())), "picture");
    // The second fetch opens a new connection rather than reusing the one that was given up.
    EXPECT_EQ(peer.connectionCount(), 2);
}

TEST_P(FetchGivenUp, TricklingRedirectEndsAtOnceWithoutAnotherHop)
{
    // The 302 head arrives at once while its body trickles, so the fetch is waiting in the middle
    // of the first answer when it is given up.
    peer.reply(tricklingAnswer("HTTP/1.1 302 Found\r\nLocation: /next\r\n"));
    peer.replyWith(200, "OK", "picture");

    auto trickling = fetchOnAnotherThread("/graph");
    ASSERT_TRUE(peer.waitForRequests(1));
    givingUp.raiseWhileWaiting();

    ASSERT_EQ(trickling.wait_for(kHangGuard), std::future_status::ready) << "not over within the hang guard";
    EXPECT_EQ(failureOf(trickling.get()), givingUp.kind());
    // A single request shows that the redirect to /next was never followed once the fetch was
    // given up.
    EXPECT_EQ(peer.requests().size(), 1u);
}

TEST_P(FetchGivenUp, RaisedBeforeTheStartSendsNothing)
{
    // Raised before the fetch starts, so the fetch must fail without sending anything.
    givingUp.raise();
    peer.replyWith(200, "OK", "picture");

    EXPECT_EQ(failureOf(downloader.fetch(peer.baseUrl() + "/graph", givingUp.cancellation())), givingUp.kind());

    // Anything the fetch given up had sent would have reached the peer before this.
    givingUp.lower();
    EXPECT_EQ(bodyOf(downloader.fetch(peer.baseUrl() + "/after", givingUp.cancellation())), "picture");
    ASSERT_EQ(peer.requests().size(), 1u);
    EXPECT_EQ(requestLine(peer.requests()[0]), "GET /after HTTP/1.1");
    // One connection in all shows that the first fetch did not even connect.
    EXPECT_EQ(peer.connectionCount(), 1);
}

// The instance names come from PrintTo for GiveUp, giving StopFlag and Cancellation.
INSTANTIATE_TEST_SUITE_P(Ways, FetchGivenUp, ::testing::Values(GiveUp::StopFlag, GiveUp::Cancellation),
                         [](const auto& info) { return ::testing::PrintToString(info.param); });

// curl takes no text over 8 MB; the fetch must fail rather than ask for "/".
TEST_F(GraphDownloaderTest, TokenTooLongToSendMakesNoRequest)
{
    // 8 MiB of token on top of the rest of the target takes the text past that bound.
    const std::string hugeToken(8 * 1024 * 1024, 'a');
    peer.replyWith(200, "OK", "front page");
    peer.replyWith(200, "OK", "picture");

    EXPECT_EQ(failureOf(fetch("/show_hits_vis.php?mode=0&account=demo&session=" + hugeToken)), FailureKind::NotSent);
    // This fetch gets "front page", the first reply queued, which shows the failed fetch used no
    // reply.
    EXPECT_EQ(bodyOf(fetch("/after")), "front page");

    ASSERT_EQ(peer.requests().size(), 1u);
    // The peer saw only /after, so the failed fetch sent no request at all, not even for "/".
    EXPECT_EQ(requestLine(peer.requests()[0]), "GET /after HTTP/1.1");
}
