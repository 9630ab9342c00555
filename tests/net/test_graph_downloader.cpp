#include "net/GraphDownloader.h"

#include "AnswerLimits.h"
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
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

using net::GraphAddress;
using net::GraphDownloader;
using net::parseGraphAddress;
using testing_support::HttpPeer;
#ifndef _WIN32
using testing_support::NeverAcceptingPeer;
#endif
using testing_support::PeerReply;

namespace {

std::string requestLine(const std::string& head) { return head.substr(0, head.find("\r\n")); }

std::vector<std::string> headerLines(const std::string& head)
{
    std::vector<std::string> lines;
    std::size_t start = head.find("\r\n") + 2;
    for (std::size_t end; (end = head.find("\r\n", start)) != std::string::npos && end != start; start = end + 2)
        lines.push_back(head.substr(start, end - start));
    return lines;
}

bool hasHeaderNamed(const std::string& head, const std::string& name)
{
    for (const std::string& line : headerLines(head)) {
        if (QByteArray::fromStdString(line).toLower().startsWith(QByteArray::fromStdString(name).toLower() + ":"))
            return true;
    }
    return false;
}

// Sets (or removes) an environment variable for one test and puts the old
// value back afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<QByteArray> value)
        : name_(name),
          old_(qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name)) : std::nullopt)
    {
        set(value);
    }
    ~ScopedEnv() { set(old_); }

private:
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
    std::optional<QByteArray> fetch(const std::string& objectName)
    {
        return downloader.fetch(peer.baseUrl() + objectName);
    }

    HttpPeer peer;
    GraphDownloader downloader{net::RequestLimits{5, 5}};
};

}  // namespace

TEST_F(GraphDownloaderTest, SendsAPlainDirectGetWithTheLoaderAgent)
{
    peer.replyWith(200, "OK", "picture bytes");

    const auto body = fetch("/show_hits_vis.php?mode=0&account=demo&session=a1b2");

    ASSERT_TRUE(body.has_value());
    EXPECT_EQ(*body, QByteArray("picture bytes"));
    ASSERT_EQ(peer.requests().size(), 1u);
    const std::string head = peer.requests().front();
    EXPECT_EQ(requestLine(head), "GET /show_hits_vis.php?mode=0&account=demo&session=a1b2 HTTP/1.1");
    const std::vector<std::string> headers = headerLines(head);
    auto has = [&](const std::string& line) {
        return std::find(headers.begin(), headers.end(), line) != headers.end();
    };
    EXPECT_TRUE(has("User-Agent: Mozilla/4.*")) << head;
    EXPECT_TRUE(has("Host: 127.0.0.1:" + std::to_string(peer.port()))) << head;
    EXPECT_TRUE(has("Cache-Control: no-cache")) << head;
    for (const char* absent :
         {"Proxy-Connection", "Accept-Encoding", "Cookie", "Authorization", "Content-Length", "Referer"})
        EXPECT_FALSE(hasHeaderNamed(head, absent)) << absent << " in\n" << head;
}

TEST_F(GraphDownloaderTest, EveryFetchOpensAConnectionOfItsOwn)
{
    peer.replyWith(200, "OK", "one");
    peer.replyWith(200, "OK", "two");

    EXPECT_EQ(fetch("/a"), QByteArray("one"));
    EXPECT_EQ(fetch("/b"), QByteArray("two"));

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

    ASSERT_TRUE(fetch(GetParam().objectName).has_value());

    ASSERT_EQ(peer.requests().size(), 1u);
    EXPECT_EQ(requestLine(peer.requests().front()), std::string("GET ") + GetParam().target + " HTTP/1.1");
}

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

    const auto body = downloader.fetch("HTTP://127.0.0.1:" + std::to_string(peer.port()) + "/x");

    EXPECT_EQ(body, QByteArray("caps"));
}

TEST_F(GraphDownloaderTest, AddressesFailingTheChecksMakeNoRequest)
{
    const std::string hostPort = "127.0.0.1:" + std::to_string(peer.port());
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
        EXPECT_FALSE(downloader.fetch(address).has_value()) << address;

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

TEST_P(StatusIgnored, BodyIsHandedOnWhateverTheStatus)
{
    peer.replyWith(GetParam().status, GetParam().reason, GetParam().body);

    EXPECT_EQ(fetch("/graph"), QByteArray(GetParam().body));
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

    const auto body = fetch("/graph");

    ASSERT_TRUE(body.has_value());
    EXPECT_EQ(*body, QByteArray(GetParam().body));
}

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
    peer.replyWith(302, "Found", "<html>moved</html>", {"Location: /pictures/hits.png"});
    peer.replyWith(200, "OK", "\x89PNG picture");

    const auto body = fetch("/show_hits_vis.php?mode=0");

    EXPECT_EQ(body, QByteArray("\x89PNG picture"));
    ASSERT_EQ(peer.requests().size(), 2u);
    EXPECT_EQ(requestLine(peer.requests()[1]), "GET /pictures/hits.png HTTP/1.1");
    EXPECT_TRUE(hasHeaderNamed(peer.requests()[1], "User-Agent"));
}

TEST_F(GraphDownloaderTest, RedirectToAnotherSchemeIsNotFollowed)
{
    peer.replyWith(302, "Found", "moved away", {"Location: https://127.0.0.1:1/x"});

    EXPECT_EQ(fetch("/graph"), QByteArray("moved away"));
    EXPECT_EQ(peer.requests().size(), 1u);
}

TEST_F(GraphDownloaderTest, EndlessRedirectsStopAfterTheLimit)
{
    for (int i = 0; i <= net::kMaxGraphRedirects + 1; ++i)
        peer.replyWith(302, "Found", "loop " + std::to_string(i), {"Location: /graph"});

    const auto body = fetch("/graph");

    EXPECT_EQ(body, QByteArray("loop " + QByteArray::number(net::kMaxGraphRedirects)));
    EXPECT_EQ(peer.requests().size(), std::size_t(net::kMaxGraphRedirects + 1));
}

TEST_F(GraphDownloaderTest, CookieSetByOneAnswerIsSentWithTheNextFetch)
{
    peer.replyWith(200, "OK", "first", {"Set-Cookie: visit=42; Path=/"});
    peer.replyWith(200, "OK", "second");
    peer.replyWith(200, "OK", "other downloader");

    fetch("/show_hits_vis.php");
    fetch("/show_pages.php");
    GraphDownloader other{net::RequestLimits{5, 5}};
    other.fetch(peer.baseUrl() + "/show_pages.php");

    const auto requests = peer.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_FALSE(hasHeaderNamed(requests[0], "Cookie"));
    const auto second = headerLines(requests[1]);
    EXPECT_NE(std::find(second.begin(), second.end(), "Cookie: visit=42"), second.end()) << requests[1];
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

    EXPECT_EQ(fetch("/graph"), QByteArray("direct"));

    EXPECT_EQ(proxy.connectionCount(), 0);
    ASSERT_EQ(peer.requests().size(), 1u);
    EXPECT_FALSE(hasHeaderNamed(peer.requests().front(), "Proxy-Connection"));
}

TEST_F(GraphDownloaderTest, BodyOverTheLimitEndsTheAttempt)
{
    const std::size_t size = net::kMaxGraphBodyBytes + 1024 * 1024;
    peer.reply("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n" + std::string(size, 'x'));

    EXPECT_FALSE(fetch("/endless").has_value());
}

TEST_F(GraphDownloaderTest, BodyAtTheLimitIsKept)
{
    const std::size_t size = net::kMaxGraphBodyBytes;
    peer.replyWith(200, "OK", std::string(size, 'y'));

    const auto body = fetch("/large");

    ASSERT_TRUE(body.has_value());
    EXPECT_EQ(static_cast<std::size_t>(body->size()), size);
}

TEST_F(GraphDownloaderTest, RefusedConnectionMakesNoRequest)
{
    EXPECT_FALSE(downloader.fetch("http://127.0.0.1:" + std::to_string(HttpPeer::unusedPort()) + "/graph").has_value());
}

#ifndef _WIN32  // the never-accepting port is made with Linux's own means
// Nothing but the connect time-out can end this fetch within the test's time
// (CTest's limit is two minutes).
TEST(GraphDownloaderTimeout, ServiceThatNeverTakesTheConnectionEndsTheAttempt)
{
    const NeverAcceptingPeer peer;
    GraphDownloader downloader{net::RequestLimits{1, 1, 600}};

    EXPECT_FALSE(downloader.fetch(peer.baseUrl() + "/graph").has_value());
}
#endif

TEST(GraphDownloaderTimeout, SilentServiceEndsTheAttempt)
{
    HttpPeer peer;
    PeerReply hang;
    hang.silent = true;
    peer.reply(hang);
    GraphDownloader downloader{net::RequestLimits{1, 1}};

    EXPECT_FALSE(downloader.fetch(peer.baseUrl() + "/graph").has_value());
    EXPECT_EQ(peer.requests().size(), 1u);
}

TEST(GraphDownloaderTimeout, ServiceStoppingHalfwayEndsTheAttempt)
{
    HttpPeer peer;
    PeerReply stall;
    stall.bytes = "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nGIF89a";
    peer.reply(stall);
    GraphDownloader downloader{net::RequestLimits{1, 1}};

    EXPECT_FALSE(downloader.fetch(peer.baseUrl() + "/graph").has_value());
}

TEST(GraphDownloaderTimeout, ZeroBoundsAreTakenAsOneSecond)
{
    HttpPeer peer;
    peer.replyWith(200, "OK", "picture");
    GraphDownloader downloader{net::RequestLimits{0, 0, 0}};

    EXPECT_EQ(downloader.fetch(peer.baseUrl() + "/graph"), QByteArray("picture"));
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
    GraphDownloader downloader{net::RequestLimits{5, 5, 2}};

    EXPECT_FALSE(downloader.fetch(peer.baseUrl() + "/graph").has_value());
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

    EXPECT_FALSE(downloader.fetch(peer.baseUrl() + "/graph").has_value());
    EXPECT_LT(peer.requests().size(), 5u);
}

TEST(GraphDownloaderStop, StopDuringATricklingAnswerEndsTheFetchWithoutAnotherHop)
{
    HttpPeer peer;
    std::atomic<bool> stop{false};
    peer.reply(tricklingAnswer("HTTP/1.1 302 Found\r\nLocation: /next\r\n"));
    peer.replyWith(200, "OK", "picture");
    // No deadline within the test's reach: only the stop can end the fetch.
    GraphDownloader downloader{net::RequestLimits{5, 5, 600, &stop}};
    std::thread stopper([&] {
        peer.waitForRequests(1, 30000);
        stop = true;
    });

    const auto started = std::chrono::steady_clock::now();
    const auto body = downloader.fetch(peer.baseUrl() + "/graph");
    const auto took = std::chrono::steady_clock::now() - started;
    stopper.join();

    EXPECT_FALSE(body.has_value());
    EXPECT_EQ(peer.requests().size(), 1u);
    EXPECT_LT(took, std::chrono::seconds(30));
}

TEST(GraphDownloaderStop, RaisedStopFlagSendsNothing)
{
    HttpPeer peer;
    std::atomic<bool> stop{true};
    peer.replyWith(200, "OK", "picture");
    GraphDownloader downloader{net::RequestLimits{5, 5, 60, &stop}};

    EXPECT_FALSE(downloader.fetch(peer.baseUrl() + "/graph").has_value());

    // Anything the stopped fetch had sent would have reached the peer before this.
    stop = false;
    EXPECT_EQ(downloader.fetch(peer.baseUrl() + "/after"), QByteArray("picture"));
    ASSERT_EQ(peer.requests().size(), 1u);
    EXPECT_EQ(requestLine(peer.requests()[0]), "GET /after HTTP/1.1");
    EXPECT_EQ(peer.connectionCount(), 1);
}

// curl takes no text over 8 MB; the fetch must fail rather than ask for "/".
TEST_F(GraphDownloaderTest, TokenTooLongToSendMakesNoRequest)
{
    const std::string hugeToken(8 * 1024 * 1024, 'a');
    peer.replyWith(200, "OK", "front page");
    peer.replyWith(200, "OK", "picture");

    EXPECT_FALSE(fetch("/show_hits_vis.php?mode=0&account=demo&session=" + hugeToken).has_value());
    EXPECT_EQ(fetch("/after"), QByteArray("front page"));

    ASSERT_EQ(peer.requests().size(), 1u);
    EXPECT_EQ(requestLine(peer.requests()[0]), "GET /after HTTP/1.1");
}
