/*
 * Drives LoginClient against a local HttpPeer that replays queued replies and records every
 * request, then compares the body or LoginFailure and the exact bytes the peer received. Each
 * fixture test gets a fresh peer and a client bound to that peer's base URL. The peer's reply
 * queue, recorded requests and connection count are the shared state that tests fill and check.
 * Replies must be queued with peer.reply before the request that uses them. Parameterised tables
 * cover response handling, deadlines, unanswered connects and giving up from another thread; later
 * groups check cookie storage, connection reuse and that proxy environment variables are ignored.
 */
#include "net/LoginClient.h"

#include "AnswerLimits.h"
#include "FailurePrinters.h"
#include "GivingUp.h"
#include "support/HttpPeer.h"
#ifndef _WIN32
#include "support/NeverAcceptingPeer.h"
#endif

#include <QByteArray>
#include <QtGlobal>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <map>
#include <optional>
#include <ostream>
#include <thread>
#include <vector>

using namespace net;
using namespace std::string_literals;
using testing_support::HttpPeer;
#ifndef _WIN32
using testing_support::NeverAcceptingPeer;
#endif
using testing_support::PeerReply;

namespace {

const std::string kLogin = "owner1";
const std::string kPassword = "Pw-7x9q";
// kLoginTarget is the target that kLogin and kPassword spell out, so expectNoAddressIn can search
// failure text for the password and for the script name.
const std::string kLoginTarget = "/checklogin.php?account=owner1&password=Pw-7x9q";

// The request head the program promises, byte for byte: the request line,
// then Host (first: the original client sent Content-Type before it, a
// difference the README lists), Content-Type, Accept, User-Agent, then Cookie
// last and only when a cookie matches, then the empty line. Nothing else.
std::string promisedRequest(const std::string& target, const std::string& host, const std::string& cookie = {})
{
    // The comparison is on the whole string, so adding, reordering or re-spelling any header here
    // changes what every exact-request test demands.
    std::vector<std::string> lines = {
        "GET " + target + " HTTP/1.1",
        "Host: " + host,
        "Content-Type: text/html",
        "Accept: text/html, */*",
        "User-Agent: Mozilla/3.0 (compatible; Indy Library)",
    };
    // An empty cookie means no Cookie line at all, never an empty one;
    // NoCookieHeaderWhenNoStoredCookieMatches depends on that.
    if (!cookie.empty())
        lines.push_back("Cookie: " + cookie);
    std::string head;
    // Every line, the request line included, ends in CRLF; the extra CRLF appended on return is
    // the blank line that closes the head, and no body follows.
    for (const std::string& line : lines)
        head += line + "\r\n";
    return head + "\r\n";
}

// Content-Length is the body's byte count, so the client reads exactly the body; extraHeaders is
// spliced in unchanged and must end each header in CRLF. For example, ok("t1") gives a head with
// Content-Length: 2 followed by t1.
std::string ok(const std::string& body, const std::string& extraHeaders = {})
{
    return "HTTP/1.1 200 OK\r\n" + extraHeaders + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// A response whose second line has exactly `length` bytes before its line end.
std::string withHeaderLineOf(std::size_t length)
{
    // The length counts the 11-byte name as well, so withHeaderLineOf(16384) pads with 16373
    // bytes; length must be at least the name's size.
    const std::string name = "X-Padding: ";
    return "HTTP/1.1 200 OK\r\n" + name + std::string(length - name.size(), 'p') + "\r\nContent-Length: 5\r\n\r\ntoken";
}

std::string withStatusLineOf(std::size_t length)
{
    // The prefix is 13 bytes, and the padding serves as the reason phrase, so the whole status
    // line is length bytes long before its CRLF.
    const std::string start = "HTTP/1.1 200 ";
    return start + std::string(length - start.size(), 'k') + "\r\nContent-Length: 5\r\n\r\ntoken";
}

using LoginResult = outcome::Expected<std::string, LoginFailure>;

// The body, or the failure spelt out, so that a comparison with the body
// expected shows what went wrong.
std::string bodyOf(const LoginResult& result)
{
    // Folding both outcomes into one string lets EXPECT_EQ against the expected body print the
    // failure whenever the request fails.
    return result ? *result : "(failed: " + ::testing::PrintToString(result.error()) + ")";
}

// An unexpected success is recorded as a test failure and yields nullopt, which callers stop on
// with ASSERT_TRUE or with value(), which throws.
std::optional<LoginFailure> failureOf(LoginClient& client, const std::string& target,
                                      const Cancellation* cancellation = nullptr)
{
    LoginResult result = client.get(target, cancellation);
    if (result) {
        ADD_FAILURE() << "expected a failure, got the body \"" << *result << "\"";
        return std::nullopt;
    }
    return std::move(result).error();
}

// Requires a non-empty message and detail, and checks that neither contains the password or the
// script name, so failure text never carries the login address or its credentials.
void expectNoAddressIn(const LoginFailure& failure)
{
    EXPECT_FALSE(failure.message.empty());
    EXPECT_FALSE(failure.detail.empty());
    for (const std::string& text : {failure.message, failure.detail}) {
        EXPECT_EQ(text.find(kPassword), std::string::npos) << text;
        EXPECT_EQ(text.find("checklogin"), std::string::npos) << text;
    }
}

class LoginClientTest : public ::testing::Test {
protected:
    // The Host value the promised request must carry: the loopback address and the peer's port.
    std::string hostName() const { return "127.0.0.1:" + std::to_string(peer.port()); }
    std::string logIn() { return bodyOf(client.get(kLoginTarget)); }

    // peer is declared before client, so it is constructed first and its baseUrl exists when
    // client is built; swapping these two members would break that.
    HttpPeer peer;
    LoginClient client{ServiceEndpoint{peer.baseUrl()}};
};

TEST_F(LoginClientTest, FirstAndSecondRequestAreExactOnTheWire)
{
    // The first request carries no Cookie. The cookie from this reply must come back on the second
    // request as name=value only, with its path attribute dropped.
    peer.reply(ok("token-1", "Set-Cookie: PHPSESSID=a1b2c3; path=/\r\n"));
    peer.reply(ok("token-2"));

    EXPECT_EQ(logIn(), "token-1");
    EXPECT_EQ(logIn(), "token-2");

    const auto requests = peer.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0], promisedRequest(kLoginTarget, hostName()));
    EXPECT_EQ(requests[1], promisedRequest(kLoginTarget, hostName(), "PHPSESSID=a1b2c3"));
}

TEST_F(LoginClientTest, TypedSpecialCharactersArrivePercentEncoded)
{
    peer.reply(ok("token"));
    // Space, &, #, =, +, %, backslash and each byte outside ASCII must be percent-encoded, so a
    // login or password cannot split or end the query; only the request line is compared.
    EXPECT_EQ(bodyOf(client.get(loginTarget("o w&x", "p&w#d=1+2 %\\\xC3\xA9"))), "token");

    const auto requests = peer.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].substr(0, requests[0].find("\r\n")),
              "GET /checklogin.php?account=o%20w%26x"
              "&password=p%26w%23d%3D1%2B2%20%25%5C%C3%A9 HTTP/1.1");
}

TEST_F(LoginClientTest, RefusesAFullAddressAsTarget)
{
    // get takes only a path and query. A full URL throws invalid_argument before any connection is
    // made, as the zero connection count confirms.
    EXPECT_THROW(static_cast<void>(client.get(peer.baseUrl() + kLoginTarget)), std::invalid_argument);
    EXPECT_EQ(peer.connectionCount(), 0);
}

// --- What each response means ----------------------------------------------

struct ResponseCase {
    // The name labels the case in test names and in PrintTo output.
    const char* name;
    std::string reply;
    // Passed to the peer as the reply's close flag; cases whose body ends only at close, or that
    // close too early, set it.
    bool closeAfter;
    std::optional<std::string> body;  // the result when the request succeeds
    std::string message = {};         // the failure's, when it fails
    // message and kind keep these defaults in success cases; only failure() fills them.
    FailureKind kind = FailureKind::Other;
};

// Printing only the name keeps gtest output readable for cases whose reply runs to a megabyte.
void PrintTo(const ResponseCase& c, std::ostream* os) { *os << c.name; }

ResponseCase success(const char* name, std::string reply, std::string body, bool closeAfter = false)
{
    return {name, std::move(reply), closeAfter, std::move(body)};
}

ResponseCase failure(const char* name, std::string reply, FailureKind kind, std::string message,
                     bool closeAfter = false)
{
    return {name, std::move(reply), closeAfter, std::nullopt, std::move(message), kind};
}

class LoginResponse : public LoginClientTest, public ::testing::WithParamInterface<ResponseCase> {};

TEST_P(LoginResponse, GivesTheBodyOrTheExpectedFailure)
{
    const ResponseCase& c = GetParam();
    peer.reply(PeerReply{c.reply, c.closeAfter, false});

    if (c.body) {
        EXPECT_EQ(logIn(), *c.body);
    } else {
        // Failures go through failureOf, which flags an unexpected success, and every failure must
        // keep credentials out of its text.
        const auto error = failureOf(client, kLoginTarget);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->message, c.message);
        EXPECT_EQ(error->kind, c.kind);
        expectNoAddressIn(*error);
    }
    // Never a retry, never a redirect followed.
    EXPECT_EQ(peer.requests().size(), 1u);
}

// kAnswerTooLong is paired below with bodies past kMaxLoginBodyBytes, and kLineTooLong with any
// status or header line past 16384 bytes.
const std::string kAnswerTooLong = "The service's answer is longer than 65536 bytes; the request was given up";
const std::string kLineTooLong = "A line of the service's answer is longer than 16384 bytes";
const std::string kNotHttp = "The service's answer is not an HTTP response";

// Each case is one reply and its verdict. 2xx bodies come back byte for byte, NUL and CRLF
// included, whatever the charset or gzip headers say. A 204 gives an empty body, and a 100
// Continue is skipped. Any other 1xx, any redirect, and a 200 carrying Location all fail as
// RejectedStatus, with the status line as received, even when it uses bare LF. Limits are tested
// on both sides: 16384 and 16385 byte lines, and kMaxLoginBodyBytes and one byte more, whether the
// length comes from Content-Length or from the close.
INSTANTIATE_TEST_SUITE_P(
    Table, LoginResponse,
    ::testing::Values(
        success("Token", ok("session-7f3a"), "session-7f3a"), success("EmptyBody", ok(""), ""),
        success("NotAvailable", ok("N/A"), "N/A"), success("NotAvailableWithLineEnd", ok("N/A\r\n"), "N/A\r\n"),
        success("BytesUnchanged",
                ok(" \t\xC3\xA4\0\xff\r\n"s,
                   "Content-Type: text/html; charset=utf-8\r\n"
                   "Content-Encoding: gzip\r\n"),
                " \t\xC3\xA4\0\xff\r\n"s),
        success("NoContent204", "HTTP/1.1 204 No Content\r\n\r\n", ""),
        success("ContinueThen200", "HTTP/1.1 100 Continue\r\n\r\n" + ok("token"), "token"),
        success("Chunked",
                "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                "4\r\ntok-\r\n6\r\nen-42\n\r\n0\r\n\r\n",
                "tok-en-42\n"),
        success("ReadUntilClose", "HTTP/1.1 200 OK\r\n\r\ntoken-until-close", "token-until-close", true),
        success("Http10ReadUntilClose", "HTTP/1.0 200 OK\r\n\r\nold-token", "old-token", true),
        success("HeaderLineAtTheLimit", withHeaderLineOf(16384), "token"),
        success("BodyAtTheCap", ok(std::string(kMaxLoginBodyBytes, 't')), std::string(kMaxLoginBodyBytes, 't')),
        failure("BodyOverTheCap", ok(std::string(kMaxLoginBodyBytes + 1, 't')), FailureKind::BodyTooLarge,
                kAnswerTooLong),
        failure("BodyOverTheCapUntilClose", "HTTP/1.1 200 OK\r\n\r\n" + std::string(kMaxLoginBodyBytes + 1, 't'),
                FailureKind::BodyTooLarge, kAnswerTooLong, true),
        // The status says more than the size of a refused answer.
        failure("RefusedWithALargeBody",
                "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 1000000\r\n\r\n" + std::string(1000000, 'e'),
                FailureKind::RejectedStatus, "HTTP/1.1 500 Internal Server Error"),
        failure("Found302",
                "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:1/elsewhere\r\n"
                "Content-Length: 0\r\n\r\n",
                FailureKind::RejectedStatus, "HTTP/1.1 302 Found"),
        failure("Moved301WithoutLocation", "HTTP/1.1 301 Moved Permanently\r\nContent-Length: 0\r\n\r\n",
                FailureKind::RejectedStatus, "HTTP/1.1 301 Moved Permanently"),
        failure("OkWithLocation", ok("token", "Location: /elsewhere\r\n"), FailureKind::RejectedStatus,
                "HTTP/1.1 200 OK"),
        failure("NotModified304", "HTTP/1.1 304 Not Modified\r\n\r\n", FailureKind::RejectedStatus,
                "HTTP/1.1 304 Not Modified"),
        failure("Unauthorized401",
                "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"stats\"\r\n"
                "Content-Length: 6\r\n\r\ndenied",
                FailureKind::RejectedStatus, "HTTP/1.1 401 Unauthorized"),
        failure("ServerError500", "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 5\r\n\r\noops!",
                FailureKind::RejectedStatus, "HTTP/1.1 500 Internal Server Error"),
        failure("StatusLineAsReceived", "HTTP/1.1 503  Busy, try later \r\nContent-Length: 0\r\n\r\n",
                FailureKind::RejectedStatus, "HTTP/1.1 503  Busy, try later "),
        failure("BareLineFeeds", "HTTP/1.1 500 Oops\nContent-Length: 0\n\n", FailureKind::RejectedStatus,
                "HTTP/1.1 500 Oops"),
        failure("InformationalOtherThan100", "HTTP/1.1 103 Early Hints\r\nLink: </a.css>\r\n\r\n" + ok("token"),
                FailureKind::RejectedStatus, "HTTP/1.1 103 Early Hints"),
        failure("HeaderLineOverTheLimit", withHeaderLineOf(16385), FailureKind::LineTooLong, kLineTooLong),
        failure("StatusLineOverTheLimit", withStatusLineOf(16385), FailureKind::LineTooLong, kLineTooLong),
        failure("HeaderLineOverLibcurlsLimit", withHeaderLineOf(200000), FailureKind::LineTooLong, kLineTooLong),
        failure("UnreadableStatusCode", "HTTP/1.1 2xx OK\r\nContent-Length: 0\r\n\r\n", FailureKind::NotHttp, kNotHttp),
        failure("BrokenChunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\ntoken\r\n0\r\n\r\n",
                FailureKind::ReceiveFailed, "The service's answer could not be read"),
        failure("NotHttp", "SSH-2.0-OpenSSH_9.2\r\n\r\n", FailureKind::NotHttp, kNotHttp, true),
        failure("ClosedBeforeTheStatusLine", "", FailureKind::ClosedEarly,
                "Connection closed by the service before it answered", true),
        failure("ClosedInTheBody", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\ntok", FailureKind::ClosedEarly,
                "Connection closed by the service before its answer was complete", true)),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LoginClientSocket, RefusedPortIsASocketError)
{
    // unusedPort gives a port with no listener, so the connect is refused at once rather than
    // timing out.
    const ServiceEndpoint nowhere{"http://127.0.0.1:" + std::to_string(HttpPeer::unusedPort())};
    LoginClient client{nowhere};

    const auto error = failureOf(client, kLoginTarget);
    ASSERT_TRUE(error);
#ifdef _WIN32
    // The socket error number for a refused connection differs between Winsock and Linux, so the
    // expected message is chosen per platform.
    EXPECT_EQ(error->message, "Socket Error # 10061\nConnection refused");
#else
    EXPECT_EQ(error->message, "Socket Error # 111\nConnection refused");
#endif
    EXPECT_EQ(error->kind, FailureKind::CouldNotConnect);
    expectNoAddressIn(*error);
}

TEST_F(LoginClientTest, SilentServiceHitsTheIdleTimeOutAndTheClientRecovers)
{
    // Across these tests, the RequestLimits fields run connect time-out, idle time-out and total
    // deadline, in seconds; here the peer holds its reply, so the one-second idle limit ends the
    // request, and the message uses the singular "second".
    LoginClient impatient{ServiceEndpoint{peer.baseUrl()}, RequestLimits{1, 1}};
    peer.reply(PeerReply{"", false, true});

    const auto error = failureOf(impatient, kLoginTarget);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, "The service sent nothing for 1 second; the request was given up");
    EXPECT_EQ(error->kind, FailureKind::IdleTimedOut);

    peer.reply(ok("token"));
    EXPECT_EQ(bodyOf(impatient.get(kLoginTarget)), "token");
    // The second connection shows that the connection left hanging after the time-out was dropped,
    // not reused.
    EXPECT_EQ(peer.connectionCount(), 2);
}

// Head lines are word from the service as much as body bytes: a head that
// arrives line by line, each line well within the idle limit, is waited for
// although no body byte comes for longer than that.
TEST_F(LoginClientTest, HeadArrivingLineByLineIsNotIdle)
{
    // Idle limit 1 s, deadline 60 s: no gap between trickled head bytes comes near the idle limit,
    // yet the head as a whole takes longer than that.
    LoginClient impatient{ServiceEndpoint{peer.baseUrl()}, RequestLimits{5, 1, 60}};
    PeerReply slowHead;
    // The head starts with CRLF lines and goes on with bare-LF lines; the empty line ends it, and
    // Content-Length 5 matches token.
    slowHead.bytes = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n";
    slowHead.trickle = "A:\nB:\nC:\nD:\nE:\nF:\nG:\n\ntoken";  // 2.3 s to the first body byte
    slowHead.trickleIntervalMs = 100;
    peer.reply(slowHead);

    EXPECT_EQ(bodyOf(impatient.get(kLoginTarget)), "token");
}

// An answer that never ends (chunks without a last one, the connection held
// open) fails as soon as it passes the cap: a client that read on would wait
// for the idle time-out instead, holding every byte.
TEST_F(LoginClientTest, EndlessBodyFailsAtTheCap)
{
    std::string chunks;
    // Each chunk is a 0x1000-byte (4096) run with its hex size line. The loop stops once the text
    // reaches four times the cap. No final zero-size chunk is added and the peer keeps the
    // connection open, so only the cap can end the read.
    while (chunks.size() < 4 * kMaxLoginBodyBytes)
        chunks += "1000\r\n" + std::string(0x1000, 'z') + "\r\n";
    peer.reply("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + chunks);

    const auto error = failureOf(client, kLoginTarget);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, kAnswerTooLong);
    EXPECT_EQ(error->kind, FailureKind::BodyTooLarge);
    expectNoAddressIn(*error);
}

// The head of a 200 answer at once, then a body of 130 bytes at 2 bytes a
// second (65 seconds): the idle rule sees data all the time.
PeerReply tricklingAnswer()
{
    PeerReply r;
    // Content-Length 130 matches the trickle exactly, so the answer is valid; only a time limit or
    // giving up can cut it short.
    r.bytes = "HTTP/1.1 200 OK\r\nContent-Length: 130\r\n\r\n";
    r.trickle = std::string(130, 'x');
    r.trickleIntervalMs = 500;
    return r;
}

struct DeadlineCase {
    // The total deadline handed to RequestLimits; message is the text expected once it runs out.
    long totalSeconds;
    const char* message;
};

void PrintTo(const DeadlineCase& c, std::ostream* os) { *os << c.totalSeconds << " s"; }

class LoginDeadline : public LoginClientTest, public ::testing::WithParamInterface<DeadlineCase> {};

TEST_P(LoginDeadline, TricklingAnswerIsGivenUpAndTheClientRecovers)
{
    // Connect and idle limits of 5 s are far above the 500 ms between trickled bytes, so only the
    // total deadline can end the request; the same client must then serve the next one.
    LoginClient bounded{ServiceEndpoint{peer.baseUrl()}, RequestLimits{5, 5, GetParam().totalSeconds}};
    peer.reply(tricklingAnswer());

    const auto error = failureOf(bounded, kLoginTarget);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, GetParam().message);
    EXPECT_EQ(error->kind, FailureKind::DeadlineReached);

    peer.reply(ok("token"));
    EXPECT_EQ(bodyOf(bounded.get(kLoginTarget)), "token");
}

// A total of 0 must behave as a 1-second deadline and say so in its message.
INSTANTIATE_TEST_SUITE_P(Limits, LoginDeadline,
                         ::testing::Values(DeadlineCase{2,
                                                        "The service did not finish its answer within 2 seconds; "
                                                        "the request was given up"},
                                           // 0 would mean no limit at all to libcurl.
                                           DeadlineCase{0,
                                                        "The service did not finish its answer within 1 second; "
                                                        "the request was given up"}),
                         [](const auto& info) { return std::to_string(info.param.totalSeconds) + "Seconds"; });

#ifndef _WIN32  // the never-accepting port is made with Linux's own means
// A service that never takes the connection: the connect time-out gives up,
// unless the overall deadline comes first.
struct UnansweredConnectCase {
    const char* name;
    // The limits decide which bound runs out first, and kind and message must name that bound.
    RequestLimits limits;
    FailureKind kind;
    const char* message;
};

void PrintTo(const UnansweredConnectCase& c, std::ostream* os) { *os << c.name; }

// Not based on LoginClientTest: each test builds its own NeverAcceptingPeer instead of an
// HttpPeer.
class LoginUnansweredConnect : public ::testing::TestWithParam<UnansweredConnectCase> {};

TEST_P(LoginUnansweredConnect, IsGivenUpWithTheMessageOfTheBoundThatRanOut)
{
    const NeverAcceptingPeer peer;
    LoginClient client{ServiceEndpoint{peer.baseUrl()}, GetParam().limits};

    const auto error = failureOf(client, kLoginTarget);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, GetParam().message);
    EXPECT_EQ(error->kind, GetParam().kind);
}

// With {1, 5, 60} the 1 s connect time-out runs out first; with {5, 5, 1} the 1 s deadline runs
// out first, and the failure names the deadline.
INSTANTIATE_TEST_SUITE_P(
    Limits, LoginUnansweredConnect,
    ::testing::Values(UnansweredConnectCase{"ConnectTimeOut", RequestLimits{1, 5, 60}, FailureKind::ConnectTimedOut,
                                            "No connection to the service within 1 second"},
                      UnansweredConnectCase{"DeadlineBeforeTheConnectTimeOut", RequestLimits{5, 5, 1},
                                            FailureKind::DeadlineReached,
                                            "The service did not finish its answer within 1 second; "
                                            "the request was given up"}),
    [](const auto& info) { return std::string(info.param.name); });
#endif

// --- Given up: by the stop flag, or by a Cancellation from another thread ------

using testing_support::GiveUp;
using testing_support::GivingUp;
using testing_support::kHangGuard;

// Runs a login request on a thread of its own, as the program's worker does.
std::future<LoginResult> getOnAnotherThread(LoginClient& client, const std::string& target,
                                            const Cancellation* cancellation)
{
    // target is copied into the lambda, while client is captured by reference and cancellation as
    // a pointer, so both must outlive the call. The destructor of a std::async future waits for
    // the task, which keeps this true within each test.
    return std::async(std::launch::async, [&client, target, cancellation] { return client.get(target, cancellation); });
}

std::string givenUpMessage(GiveUp how)
{
    // The stop flag and a Cancellation share a failure kind check but give different messages, and
    // the stop flag's message says the program is ending.
    return how == GiveUp::StopFlag ? "The request was given up because the program is ending"
                                   : "The request was given up";
}

class LoginGivenUp : public LoginClientTest, public ::testing::WithParamInterface<GiveUp> {
protected:
    // givingUp is declared before stoppable, so its limits() are ready when stoppable is built;
    // the base class's peer is constructed before both.
    GivingUp givingUp{GetParam()};
    LoginClient stoppable{ServiceEndpoint{peer.baseUrl()}, givingUp.limits()};
};

// A service that has taken the request and holds its answer: only giving up
// can end the request before the idle time-out. The connection it was on is
// not taken up again.
TEST_P(LoginGivenUp, RequestTheServiceHoldsEndsAtOnceAndTheClientServesTheNext)
{
    // The first reply opens the connection, the second is held so the request waits, and the third
    // must come over a fresh connection.
    peer.reply(ok("t1"));
    peer.reply(PeerReply{"", false, true});
    peer.reply(ok("t3"));
    EXPECT_EQ(bodyOf(stoppable.get(kLoginTarget)), "t1");

    auto held = getOnAnotherThread(stoppable, kLoginTarget, givingUp.cancellation());
    // Waiting for the second request to arrive makes the give-up interrupt a transfer already in
    // progress instead of stopping one before it starts.
    ASSERT_TRUE(peer.waitForRequests(2));
    givingUp.raiseWhileWaiting();

    // kHangGuard bounds the wait, so a give-up that goes unnoticed fails the test instead of
    // hanging it.
    ASSERT_EQ(held.wait_for(kHangGuard), std::future_status::ready) << "not over within the hang guard";
    const LoginResult result = held.get();
    ASSERT_FALSE(result.has_value()) << *result;
    EXPECT_EQ(result.error().kind, givingUp.kind());
    EXPECT_EQ(result.error().message, givenUpMessage(GetParam()));
    expectNoAddressIn(result.error());

    // Lowering clears the flag or the cancellation so the same object can go with the next
    // request.
    givingUp.lower();
    EXPECT_EQ(bodyOf(stoppable.get(kLoginTarget, givingUp.cancellation())), "t3");
    // Two connections: the held one is closed, so t3 comes over a new connection, and the third
    // request must be exactly the promised bytes.
    EXPECT_EQ(peer.connectionCount(), 2);
    EXPECT_EQ(peer.requests().at(2), promisedRequest(kLoginTarget, hostName()));
}

TEST_P(LoginGivenUp, TricklingAnswerEndsAtOnce)
{
    peer.reply(tricklingAnswer());

    auto trickling = getOnAnotherThread(stoppable, kLoginTarget, givingUp.cancellation());
    ASSERT_TRUE(peer.waitForRequests(1));
    givingUp.raiseWhileWaiting();

    ASSERT_EQ(trickling.wait_for(kHangGuard), std::future_status::ready) << "not over within the hang guard";
    const LoginResult result = trickling.get();
    ASSERT_FALSE(result.has_value()) << *result;
    EXPECT_EQ(result.error().kind, givingUp.kind());
    EXPECT_EQ(result.error().message, givenUpMessage(GetParam()));
}

TEST_P(LoginGivenUp, RaisedBeforeTheStartSendsNothing)
{
    // Raised before get: the client must fail without sending anything.
    givingUp.raise();
    peer.reply(ok("token"));

    const auto error = failureOf(stoppable, kLoginTarget, givingUp.cancellation());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, givingUp.kind());
    EXPECT_EQ(error->message, givenUpMessage(GetParam()));

    // Anything the call given up had sent would have reached the peer before this.
    givingUp.lower();
    // The distinct target /after marks which request the peer saw, so a login request leaking out
    // would show up as requests[0].
    EXPECT_EQ(bodyOf(stoppable.get("/after", givingUp.cancellation())), "token");
    ASSERT_EQ(peer.requests().size(), 1u);
    EXPECT_EQ(peer.requests()[0], promisedRequest("/after", hostName()));
    EXPECT_EQ(peer.connectionCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(Ways, LoginGivenUp, ::testing::Values(GiveUp::StopFlag, GiveUp::Cancellation),
                         [](const auto& info) { return ::testing::PrintToString(info.param); });

// libcurl refuses an address over 8 MB: the request must fail with a message
// that says why, and never reach the service, in the place of this login or
// as a repeat of the last one.
TEST_F(LoginClientTest, AddressTooLongToSendFailsWithoutARequest)
{
    // Eight MiB of login text, before any encoding, makes the address long enough to be refused.
    const std::string hugeLogin(8 * 1024 * 1024, 'a');
    peer.reply(ok("t1"));
    peer.reply(ok("t3"));

    EXPECT_EQ(logIn(), "t1");
    const auto error = failureOf(client, loginTarget(hugeLogin, kPassword));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, "The login request is too long to be sent; nothing was sent");
    EXPECT_EQ(error->kind, FailureKind::NotSent);
    // The distinct target /third, answered by the second queued reply, lets the recorded requests
    // tell the third call apart from a resent first login.
    EXPECT_EQ(bodyOf(client.get("/third")), "t3");

    const auto requests = peer.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0], promisedRequest(kLoginTarget, hostName()));
    EXPECT_EQ(requests[1], promisedRequest("/third", hostName()));
}

// --- Cookies -------------------------------------------------------------------

class CookiesFromAnyStatus : public LoginClientTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(CookiesFromAnyStatus, AreSentWithTheNextRequest)
{
    // Every status gets the same Set-Cookie and Location. All three fail, 302 and 500 by status
    // and 200 because of Location, yet the cookie must still be stored.
    peer.reply(std::string(GetParam()) + "\r\nSet-Cookie: sid=s1; Path=/\r\n"
               + "Location: /elsewhere\r\nContent-Length: 0\r\n\r\n");
    peer.reply(ok("token"));

    EXPECT_EQ(failureOf(client, kLoginTarget).value().kind, FailureKind::RejectedStatus);
    EXPECT_EQ(logIn(), "token");
    ASSERT_EQ(peer.requests().size(), 2u);
    EXPECT_EQ(peer.requests()[1], promisedRequest(kLoginTarget, hostName(), "sid=s1"));
}

// substr(9, 3) takes the three-digit code after "HTTP/1.1 " to name each case.
INSTANTIATE_TEST_SUITE_P(Statuses, CookiesFromAnyStatus,
                         ::testing::Values("HTTP/1.1 302 Found", "HTTP/1.1 500 Internal Error", "HTTP/1.1 200 OK"),
                         [](const auto& info) { return std::string(info.param).substr(9, 3); });

TEST_F(LoginClientTest, OnlyCookiesWhoseDomainAndPathMatchGoBack)
{
    // Only root and exact match the host and /checklogin.php. graphs has another path, deeper a
    // longer one, foreign another domain, and secret needs a secure connection that the plain-HTTP
    // peer never provides.
    peer.reply(ok("token",
                  "Set-Cookie: root=r; Path=/\r\n"
                  "Set-Cookie: exact=e; Path=/checklogin.php\r\n"
                  "Set-Cookie: graphs=g; Path=/show_pages.php\r\n"
                  "Set-Cookie: deeper=d; Path=/checklogin.php/more\r\n"
                  "Set-Cookie: foreign=f; Domain=example.com\r\n"
                  "Set-Cookie: secret=s; Secure\r\n"));
    peer.reply(ok("token"));

    // The first login only plants the cookies; its body is not checked.
    logIn();
    logIn();
    // Longer path first, then in the order they were set.
    EXPECT_EQ(peer.requests().at(1), promisedRequest(kLoginTarget, hostName(), "exact=e; root=r"));
}

TEST_F(LoginClientTest, CookiesAreReplacedAndDeletedByLaterResponses)
{
    peer.reply(ok("t1", "Set-Cookie: a=1\r\nSet-Cookie: b=2\r\n"));
    // Max-Age=0 deletes b, a=3 replaces a, and c is new; the third request must carry exactly a=3
    // and c=4.
    peer.reply(ok("t2",
                  "Set-Cookie: b=gone; Max-Age=0\r\n"
                  "Set-Cookie: a=3\r\n"
                  "Set-Cookie: c=4\r\n"));
    peer.reply(ok("t3"));

    logIn();
    logIn();
    logIn();
    const auto requests = peer.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1], promisedRequest(kLoginTarget, hostName(), "a=1; b=2"));
    EXPECT_EQ(requests[2], promisedRequest(kLoginTarget, hostName(), "a=3; c=4"));
}

TEST_F(LoginClientTest, NoCookieHeaderWhenNoStoredCookieMatches)
{
    // graphs is scoped to another path, so the second request must have no Cookie line at all.
    peer.reply(ok("t1", "Set-Cookie: graphs=g; Path=/show_pages.php\r\n"));
    peer.reply(ok("t2"));

    logIn();
    logIn();
    EXPECT_EQ(peer.requests().at(1), promisedRequest(kLoginTarget, hostName()));
}

// libcurl leaves Set-Cookie2 alone; its cookies go to the same store under the
// same rules, whatever the case of the header's name.
TEST_F(LoginClientTest, SetCookie2CookiesAreStoredLikeSetCookieOnes)
{
    // Set-Cookie2 must be read whatever the letter case of its name and even with a space before
    // the colon. Quoted Version and Path values are accepted, and the foreign-domain cookie is
    // dropped just as with Set-Cookie.
    peer.reply(ok("t1",
                  "Set-Cookie: classic=1\r\n"
                  "Set-Cookie2: v2=abc; Version=\"1\"; Path=\"/\"\r\n"
                  "set-cookie2: foreign=f; Version=1; Domain=example.com\r\n"
                  "sET-cOOKIe2 : lower=l; Path=/checklogin.php\r\n"));
    peer.reply(ok("t2", "Set-Cookie2: classic=gone; Max-Age=0\r\n"));
    peer.reply(ok("t3"));

    logIn();
    logIn();
    logIn();
    const auto requests = peer.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1], promisedRequest(kLoginTarget, hostName(), "lower=l; classic=1; v2=abc"));
    // A Set-Cookie2 header deletes what a Set-Cookie header set.
    EXPECT_EQ(requests[2], promisedRequest(kLoginTarget, hostName(), "lower=l; v2=abc"));
}

TEST_F(LoginClientTest, CookiesLiveOnlyInTheirClient)
{
    peer.reply(ok("t1", "Set-Cookie: sid=s1\r\n"));
    peer.reply(ok("t2"));
    logIn();

    // A second client on the same peer starts with an empty store, so it sends no sid cookie.
    LoginClient another{ServiceEndpoint{peer.baseUrl()}};
    EXPECT_EQ(bodyOf(another.get(kLoginTarget)), "t2");
    EXPECT_EQ(peer.requests().at(1), promisedRequest(kLoginTarget, hostName()));
}

// --- Connection ------------------------------------------------------------------

TEST_F(LoginClientTest, ReusesTheConnectionUntilTheServiceClosesIt)
{
    peer.reply(ok("t1"));
    // The 500 reply has a Content-Length body that the client reads, and the third reply closes
    // the connection after t3, so only the fourth request needs a second connection.
    peer.reply(PeerReply{"HTTP/1.1 500 Internal Server Error\r\nContent-Length: 4\r\n\r\nfail", false, false});
    peer.reply(PeerReply{ok("t3"), true, false});
    peer.reply(ok("t4"));

    EXPECT_EQ(logIn(), "t1");
    // Its body is read, so the connection stays usable.
    EXPECT_EQ(failureOf(client, kLoginTarget).value().kind, FailureKind::RejectedStatus);
    EXPECT_EQ(logIn(), "t3");
    EXPECT_EQ(peer.connectionCount(), 1);
    EXPECT_EQ(logIn(), "t4");
    EXPECT_EQ(peer.connectionCount(), 2);
}

// Sets environment variables for one test and puts the old values back.
class ScopedEnvironment {
public:
    // Records each variable's earlier value, or nullopt if it was unset, before setting or
    // unsetting it, so the destructor can put every variable back the way it was.
    explicit ScopedEnvironment(const std::map<std::string, std::optional<std::string>>& values)
    {
        for (const auto& [name, value] : values) {
            const char* old = std::getenv(name.c_str());
            // getenv's result is copied into a string at once, since the pointer may not stay
            // valid once the variable is set.
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
            set(name, value);
        }
    }
    ~ScopedEnvironment()
    {
        for (const auto& [name, value] : saved_)
            set(name, value);
    }

private:
    // nullopt unsets the variable instead of setting it empty; the proxy test clears no_proxy this
    // way.
    static void set(const std::string& name, const std::optional<std::string>& value)
    {
        if (value)
            qputenv(name.c_str(), QByteArray::fromStdString(*value));
        else
            qunsetenv(name.c_str());
    }
    std::map<std::string, std::optional<std::string>> saved_;
};

TEST_F(LoginClientTest, ProxyEnvironmentIsIgnored)
{
    HttpPeer proxy;  // answers nothing: a request that reaches it fails
    // Both letter cases of http_proxy and all_proxy point at the silent proxy, and no_proxy is
    // removed, so nothing exempts the loopback peer.
    const ScopedEnvironment environment({{"http_proxy", proxy.baseUrl()},
                                         {"HTTP_PROXY", proxy.baseUrl()},
                                         {"all_proxy", proxy.baseUrl()},
                                         {"ALL_PROXY", proxy.baseUrl()},
                                         {"no_proxy", std::nullopt},
                                         {"NO_PROXY", std::nullopt}});
    peer.reply(ok("token"));

    EXPECT_EQ(logIn(), "token");
    // Zero connections on the proxy and an exact origin-form request at the peer show that the
    // client went straight to the service.
    EXPECT_EQ(proxy.connectionCount(), 0);
    EXPECT_EQ(peer.requests().at(0), promisedRequest(kLoginTarget, hostName()));
}

}  // namespace
