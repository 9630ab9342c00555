// The HTTP client that asks the service for a session token (the window's
// IdHTTP1). One GET at a time, on a connection kept open between requests,
// with its own in-memory cookie store. Built on one libcurl easy handle.
#pragma once

#include "service/Protocol.h"

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace service {

// A failed login request. The message is what the user is shown; it never
// contains the request's address (and so never the password).
class HttpError : public std::runtime_error {
public:
    enum class Kind {
        Status,            // status outside 200-299, or a redirect: message = status line as received
        Socket,            // host not found, connection refused or broken
        ConnectionClosed,  // the service closed the connection before its answer was complete
        LineTooLong,       // a status or header line over kMaxResponseLineLength bytes
        TimedOut,          // a HttpTimeouts bound ran out
        BadResponse,       // an answer that is not HTTP, or an address that cannot be sent
        BodyTooLarge,      // an accepted answer's body over kMaxLoginBodyBytes
        Stopped,           // the stop flag of HttpTimeouts was raised
    };
    HttpError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// Longest status or header line accepted, line end not counted.
constexpr std::size_t kMaxResponseLineLength = 16384;

// Largest login answer body read. A session token is a few dozen bytes; a
// service that sends more is broken or hostile, and reading is stopped there.
constexpr std::size_t kMaxLoginBodyBytes = 64 * 1024;

// Cookies taken from the Set-Cookie2 headers of one answer at most, as libcurl
// caps its Set-Cookie headers.
constexpr std::size_t kMaxSetCookie2PerResponse = 50;

// Follows the status and header lines of one response as they arrive and
// decides what the response means: 100 heads are skipped; a 3xx other than
// 304, or any "Location" header, is a redirect (never followed); any other
// status outside 200-299 fails; a status that cannot be read counts as -1.
class ResponseHeadReader {
public:
    enum class Verdict { Pending, Accepted, Rejected, LineTooLong };

    // One line as received, line end included. Returns false when reading
    // must stop at once (over-long line, or an informational head that is
    // rejected and so ends the exchange).
    bool feedLine(std::string_view line);

    Verdict verdict() const { return verdict_; }
    // The status line of the head that decided, without its line end.
    const std::string& statusLine() const { return statusLine_; }
    int statusCode() const { return statusCode_; }

private:
    void finishHead();

    Verdict verdict_ = Verdict::Pending;
    bool expectingStatusLine_ = true;
    bool sawLocation_ = false;
    std::string statusLine_;
    int statusCode_ = -1;
};

// The second word of a status line as a number, -1 when it is not one.
int statusCodeOf(std::string_view statusLine);

// In-memory cookie store fed with the cookies libcurl parsed from Set-Cookie
// headers (its Netscape-format lines) and with the Set-Cookie2 headers libcurl
// leaves alone, answering which ones go back to a host and path.
class CookieJar {
public:
    // Adds or replaces (same name, domain and path) one cookie; an expired one
    // removes its namesake. Comment and malformed lines are ignored.
    void absorb(std::string_view netscapeLine, std::time_t now);
    // The same for the value of a header read as a Set-Cookie one, received
    // from requestHost (lower case, no port) for requestPath: a cookie naming
    // a Domain that requestHost is not part of, or marked Secure (this client
    // speaks plain HTTP), is refused. Returns whether it was filed (an
    // expired one, which removes its namesake, counts).
    bool absorbSetCookie(std::string_view headerValue, std::string_view requestHost,
                         std::string_view requestPath, std::time_t now);
    // "name=value; name2=value2" for the cookies whose domain and path match,
    // longest path first, then oldest first; empty when none does.
    std::string cookieHeaderValue(std::string_view host, std::string_view path,
                                  std::time_t now) const;
    std::size_t size() const { return cookies_.size(); }

private:
    struct Cookie {
        std::string domain;  // lower case, no leading "."
        bool includeSubdomains = false;
        std::string path;
        bool secure = false;
        std::int64_t expires = 0;  // seconds since the epoch, 0 for a session cookie
        std::string name;
        std::string value;
        std::uint64_t creationOrder = 0;
    };
    static bool matches(const Cookie& c, std::string_view host, std::string_view path);
    static bool isExpired(const Cookie& c, std::time_t now);
    void store(Cookie cookie, std::time_t now);

    std::vector<Cookie> cookies_;
    std::uint64_t nextCreationOrder_ = 0;
};

class LoginClient {
public:
    // Every request is bounded by the timeouts and ends early when their stop
    // flag is raised.
    explicit LoginClient(ServiceEndpoint endpoint, HttpTimeouts timeouts = {});
    ~LoginClient();
    LoginClient(const LoginClient&) = delete;
    LoginClient& operator=(const LoginClient&) = delete;

    // Sends "GET <target> HTTP/1.1" to the endpoint; target is path and query,
    // starting with "/". Returns the body bytes unchanged (empty for 204) or
    // throws HttpError; nothing is sent when the stop flag is already raised
    // or when the request is too long for libcurl to take.
    // Throws std::invalid_argument for a target without "/".
    std::string Get(const std::string& target);

    const ServiceEndpoint& endpoint() const { return endpoint_; }

    // The window keeps a counter of its own here; the client never uses it.
    int Tag = 0;

private:
    static std::size_t onHeaderLine(char* data, std::size_t size, std::size_t count, void* self);
    static std::size_t onBodyBytes(char* data, std::size_t size, std::size_t count, void* self);
    static int onProgress(void* self, std::int64_t, std::int64_t, std::int64_t, std::int64_t);
    void configureHandle();
    void absorbParsedCookies();
    void absorbSetCookie2(std::string_view headerLine);
    void emptyCookieEngine();
    [[noreturn]] void throwTransferError(int curlCode, bool deadlinePassed) const;

    ServiceEndpoint endpoint_;
    HttpTimeouts timeouts_;
    std::string cookieHost_;
    void* easy_ = nullptr;  // CURL*, one for the client's life so the connection is reused
    char curlErrorText_[256] = {};  // libcurl's own words; only read, never shown (they name the host)
    CookieJar cookies_;

    // State of the request under way.
    ResponseHeadReader head_;
    std::string body_;
    std::string requestPath_;
    std::size_t bodyBytesSeen_ = 0;  // refused answers' bodies included
    std::size_t setCookie2Taken_ = 0;
    bool bodyTooLarge_ = false;
    bool stopped_ = false;
};

}  // namespace service
