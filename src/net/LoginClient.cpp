#include "net/LoginClient.h"

#include "AnswerLimits.h"
#include "CancellationHook.h"
#include "CookieJar.h"
#include "CurlSupport.h"
#include "NetLog.h"
#include "ResponseHead.h"
#include "TransferWatch.h"

#include <curl/curl.h>

#ifdef _WIN32
#include <winsock2.h>
#endif

#include <cstring>
#include <ctime>
#include <new>

namespace net {

namespace {

constexpr std::string_view kUserAgent = "Mozilla/3.0 (compatible; Indy Library)";

void append(CurlSlist& list, const std::string& line)
{
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (!grown)
        throw std::bad_alloc();
    // The old head is now part of `grown`: handed over, not freed.
    (void)list.release();
    list.reset(grown);
}

// The host cookies are matched against: no port, no IPv6 brackets, lower case
// (libcurl takes the same from the Host header when it files a cookie).
std::string cookieHostOf(const ServiceEndpoint& endpoint)
{
    std::string host = hostAndPortOf(endpoint.baseUrl).value_or(HostAndPort{}).host;
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    return lowerCaseHost(host);
}

using Failure = outcome::Unexpected<LoginFailure>;

Failure failure(FailureKind kind, std::string message, std::string detail)
{
    return Failure(LoginFailure{kind, std::move(message), std::move(detail)});
}

// The same text for the user and for the log.
Failure failure(FailureKind kind, const std::string& message) { return failure(kind, message, message); }

Failure givenUp(FailureKind kind, bool underWay)
{
    std::string message = kind == FailureKind::Stopped ? "The request was given up because the program is ending"
                                                       : "The request was given up";
    std::string detail = underWay ? "given up while under way" : "given up before anything was sent";
    return failure(kind, std::move(message), std::move(detail));
}

Failure lineTooLong(std::string detail)
{
    return failure(FailureKind::LineTooLong,
                   "A line of the service's answer is longer than " + std::to_string(kMaxResponseLineLength) + " bytes",
                   std::move(detail));
}

// The text of a failed socket call's error, as the platform's sockets name
// it ("Connection refused" for both Linux's 111 and Windows' 10061).
std::string socketErrorText(long code)
{
#ifdef _WIN32
    switch (code) {
    case WSAECONNREFUSED:
        return "Connection refused";
    case WSAECONNRESET:
        return "Connection reset by peer";
    case WSAECONNABORTED:
        return "Software caused connection abort";
    case WSAETIMEDOUT:
        return "Connection timed out";
    case WSAEHOSTUNREACH:
        return "No route to host";
    case WSAENETUNREACH:
        return "Network is unreachable";
    case WSAENETDOWN:
        return "Network is down";
    default:
        break;
    }
    char text[256] = {};
    const DWORD length = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                          DWORD(code), 0, text, sizeof text, nullptr);
    std::string message(text, length);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.'))
        message.pop_back();
    return message.empty() ? "Unknown error" : message;
#else
    return std::strerror(static_cast<int>(code));
#endif
}

std::string seconds(long count) { return std::to_string(count) + (count == 1 ? " second" : " seconds"); }

}  // namespace

struct LoginClient::Impl {
    Impl(ServiceEndpoint serviceEndpoint, RequestLimits requestLimits);

    outcome::Expected<std::string, LoginFailure> get(const std::string& target, const Cancellation* cancellation);

    static std::size_t onHeaderLine(char* data, std::size_t size, std::size_t count, void* self);
    static std::size_t onBodyBytes(char* data, std::size_t size, std::size_t count, void* self);
    void absorbParsedCookies();
    void absorbSetCookie2(std::string_view headerLine);
    Failure transferFailure(CURLcode code, TransferWatch::Cutoff cutoff) const;

    const ServiceEndpoint endpoint;
    const std::string hostHeader;  // "Host: " and the host name
    const std::string cookieHost;
    const RequestLimits limits;
    // One pair of handles for the client's life: the multi handle keeps the
    // connection open between requests.
    const CurlMulti multi;
    const CurlEasy easy;
    TransferWatch watch;
    char curlErrorText[CURL_ERROR_SIZE] = {};  // libcurl's own words; only read, never shown (they name the host)
    CookieJar cookies;

    // State of the request under way.
    ResponseHeadReader head;
    std::string body;
    std::string requestPath;
    std::size_t bodyBytesSeen = 0;  // refused answers' bodies included
    std::size_t setCookie2Taken = 0;
    bool bodyTooLarge = false;
};

LoginClient::Impl::Impl(ServiceEndpoint serviceEndpoint, RequestLimits requestLimits)
    : endpoint(std::move(serviceEndpoint)),
      hostHeader("Host: " + endpoint.hostName()),
      cookieHost(cookieHostOf(endpoint)),
      limits(atLeastOneSecond(requestLimits)),
      multi(newMultiHandle()),
      easy(newServiceHandle()),
      watch(easy.get(), limits)
{
    if (!multi || !easy)
        throw std::runtime_error("The HTTP client could not be created");
    CURL* e = easy.get();
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, curlErrorText);
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_PATH_AS_IS, 1L);
    // The engine only parses Set-Cookie; the store and the Cookie header are
    // ours, so that the header goes last.
    curl_easy_setopt(e, CURLOPT_COOKIEFILE, "");
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Impl::onHeaderLine);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Impl::onBodyBytes);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
}

std::size_t LoginClient::Impl::onHeaderLine(char* data, std::size_t size, std::size_t count, void* self)
{
    auto* client = static_cast<Impl*>(self);
    const std::string_view line(data, size * count);
    try {
        // Trailers after a chunked body set no cookies.
        const bool inHead = client->head.verdict() == ResponseHeadReader::Verdict::Pending;
        const bool goOn = client->head.feedLine(line);
        // Taken line by line: libcurl drops an expired cookie (a deletion) as
        // soon as it files the next one, so it must be seen before that.
        if (headerNameIs(withoutLineEnd(line), "Set-Cookie"))
            client->absorbParsedCookies();
        else if (inHead && goOn && headerNameIs(withoutLineEnd(line), "Set-Cookie2"))
            client->absorbSetCookie2(withoutLineEnd(line));
        return goOn ? line.size() : 0;
    } catch (...) {
        return 0;  // nothing may be thrown through libcurl; the transfer ends as failed
    }
}

std::size_t LoginClient::Impl::onBodyBytes(char* data, std::size_t size, std::size_t count, void* self)
{
    auto* client = static_cast<Impl*>(self);
    // The body of a refused answer is read to its end and dropped, which
    // leaves the connection fit for the next request. Past the cap nothing
    // more is read, whatever the status: a service that never ends its
    // answer must not hold the program.
    const std::size_t bytes = size * count;
    if (bytes > kMaxLoginBodyBytes - client->bodyBytesSeen) {
        client->bodyTooLarge = true;
        return 0;  // makes libcurl end the transfer
    }
    client->bodyBytesSeen += bytes;
    try {
        if (client->head.verdict() == ResponseHeadReader::Verdict::Accepted)
            client->body.append(data, bytes);
        return bytes;
    } catch (...) {
        return 0;
    }
}

void LoginClient::Impl::absorbParsedCookies()
{
    curl_slist* parsed = nullptr;
    if (curl_easy_getinfo(easy.get(), CURLINFO_COOKIELIST, &parsed) != CURLE_OK)
        return;
    const CurlSlist owned(parsed);
    const std::time_t now = std::time(nullptr);
    for (const curl_slist* item = parsed; item; item = item->next)
        cookies.absorb(item->data, now);
}

// libcurl parses only Set-Cookie, so the Set-Cookie2 headers are read here,
// under the same rules, into the same store.
void LoginClient::Impl::absorbSetCookie2(std::string_view headerLine)
{
    if (setCookie2Taken >= kMaxSetCookie2PerResponse)
        return;
    const std::string_view value = headerLine.substr(headerLine.find(':') + 1);
    if (cookies.absorbSetCookie(value, cookieHost, requestPath, std::time(nullptr)))
        ++setCookie2Taken;
}

outcome::Expected<std::string, LoginFailure> LoginClient::Impl::get(const std::string& target,
                                                                    const Cancellation* cancellation)
{
    if (target.empty() || target.front() != '/')
        throw std::invalid_argument("LoginClient::get: the target must start with \"/\"");
    if (isStopRequested(limits))
        return givenUp(FailureKind::Stopped, false);
    if (isCancelled(cancellation))
        return givenUp(FailureKind::Cancelled, false);
    CURL* e = easy.get();
    head = ResponseHeadReader{};
    body.clear();
    bodyBytesSeen = 0;
    setCookie2Taken = 0;
    bodyTooLarge = false;
    curlErrorText[0] = '\0';

    // The order the program promises: Host, Content-Type, Accept, User-Agent,
    // and the Cookie header last, only when a cookie matches.
    CurlSlist headers;
    append(headers, hostHeader);
    append(headers, "Content-Type: text/html");
    append(headers, "Accept: text/html, */*");
    append(headers, "User-Agent: " + std::string(kUserAgent));
    requestPath = target.substr(0, target.find_first_of("?#"));
    const std::string cookie = cookies.cookieHeaderValue(cookieHost, requestPath, std::time(nullptr));
    if (!cookie.empty())
        append(headers, "Cookie: " + cookie);

    // libcurl refuses a text over its input limit (8 MB) and then holds no
    // address, or another one: such a request fails here, before anything is
    // sent, with a message of our own.
    const std::string url = endpoint.baseUrl + target;
    if (curl_easy_setopt(e, CURLOPT_URL, url.c_str()) != CURLE_OK
        || curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get()) != CURLE_OK) {
        curl_easy_setopt(e, CURLOPT_HTTPHEADER, nullptr);
        return failure(FailureKind::NotSent, "The login request is too long to be sent; nothing was sent",
                       "the request is over libcurl's limit of 8 MB; nothing was sent");
    }
    const CURLcode result = watch.run(multi.get(), deadlineFor(limits), cancellation);
    const TransferWatch::Cutoff cutoff = watch.cutoffOf(result);
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, nullptr);
    // The address holds the password: no copy of it stays in the handle.
    curl_easy_setopt(e, CURLOPT_URL, nullptr);
    absorbParsedCookies();                           // whatever the status or the outcome
    curl_easy_setopt(e, CURLOPT_COOKIELIST, "ALL");  // COOKIELIST then reports only new ones

    std::string answer;
    answer.swap(body);
    if (cutoff == TransferWatch::Cutoff::Stopped)
        return givenUp(FailureKind::Stopped, true);
    if (cutoff == TransferWatch::Cutoff::Cancelled)
        return givenUp(FailureKind::Cancelled, true);
    switch (head.verdict()) {
    case ResponseHeadReader::Verdict::LineTooLong:
        return lineTooLong("a status or header line over " + std::to_string(kMaxResponseLineLength) + " bytes");
    case ResponseHeadReader::Verdict::Rejected:
        return failure(FailureKind::RejectedStatus, head.statusLine(),
                       "the service answered with status " + std::to_string(head.statusCode())
                           + (head.hasLocation() ? " and a Location header" : ""));
    case ResponseHeadReader::Verdict::Accepted:
        if (result == CURLE_OK)
            return answer;
        break;
    case ResponseHeadReader::Verdict::Pending:
        break;
    }
    if (bodyTooLarge) {
        return failure(FailureKind::BodyTooLarge,
                       "The service's answer is longer than " + std::to_string(kMaxLoginBodyBytes)
                           + " bytes; the request was given up",
                       "the body passed " + std::to_string(kMaxLoginBodyBytes) + " bytes");
    }
    return transferFailure(result, cutoff);
}

// Texts of our own: libcurl's error buffer names the host and port, and no
// message may ever carry the address (it holds the password).
Failure LoginClient::Impl::transferFailure(CURLcode code, TransferWatch::Cutoff cutoff) const
{
    switch (cutoff) {
    case TransferWatch::Cutoff::NotConnected:
        return failure(FailureKind::ConnectTimedOut,
                       "No connection to the service within " + seconds(limits.connectSeconds));
    case TransferWatch::Cutoff::Idle:
        return failure(FailureKind::IdleTimedOut,
                       "The service sent nothing for " + seconds(limits.idleSeconds) + "; the request was given up");
    case TransferWatch::Cutoff::Deadline:
        return failure(FailureKind::DeadlineReached,
                       "The service did not finish its answer within " + seconds(limits.totalSeconds)
                           + "; the request was given up");
    case TransferWatch::Cutoff::Stopped:
        return givenUp(FailureKind::Stopped, true);
    case TransferWatch::Cutoff::Cancelled:
        return givenUp(FailureKind::Cancelled, true);
    case TransferWatch::Cutoff::None:
        break;
    }

    long osErrno = 0;
    curl_easy_getinfo(easy.get(), CURLINFO_OS_ERRNO, &osErrno);
    long requestBytes = 0;
    curl_easy_getinfo(easy.get(), CURLINFO_REQUEST_SIZE, &requestBytes);
    const auto socketError = [osErrno] {
        return "Socket Error # " + std::to_string(osErrno) + "\n" + socketErrorText(osErrno);
    };
    // The OS error number is only renewed by a failing socket call: after a
    // receive error of another cause (a broken chunk) it is a stale one.
    const std::string_view curlText = curlErrorText;
    const bool socketCallFailed =
        osErrno != 0 && (curlText.rfind("Recv failure", 0) == 0 || curlText.rfind("Send failure", 0) == 0);
    const std::string detail = curlCodeText(code)
        + (socketCallFailed || code == CURLE_COULDNT_CONNECT ? ", system error " + std::to_string(osErrno)
                                                             : std::string());

    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
        return failure(FailureKind::HostNotFound, "Host not found: the service's name could not be resolved", detail);
    case CURLE_COULDNT_CONNECT:
        return failure(FailureKind::CouldNotConnect, osErrno ? socketError() : "Could not connect to the service",
                       detail);
    case CURLE_SEND_ERROR:
        return failure(FailureKind::SendFailed,
                       socketCallFailed ? socketError() : "The request could not be sent to the service", detail);
    case CURLE_RECV_ERROR:
        return failure(FailureKind::ReceiveFailed,
                       socketCallFailed ? socketError() : "The service's answer could not be read", detail);
    case CURLE_GOT_NOTHING:
        return failure(FailureKind::ClosedEarly, "Connection closed by the service before it answered", detail);
    case CURLE_PARTIAL_FILE:
        return failure(FailureKind::ClosedEarly, "Connection closed by the service before its answer was complete",
                       detail);
    case CURLE_OUT_OF_MEMORY:
        // libcurl's own refusal of a header line over 100 KiB (ours stops at 16 KiB).
        return lineTooLong(detail + ": a header line over libcurl's limit");
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
        if (requestBytes == 0)
            return failure(FailureKind::InvalidAddress, "The service address is not a valid http:// address", detail);
        return failure(FailureKind::NotHttp, "The service's answer is not an HTTP response", detail);
    case CURLE_OK:  // a transfer that ended without any head
    case CURLE_WEIRD_SERVER_REPLY:
        return failure(FailureKind::NotHttp, "The service's answer is not an HTTP response", detail);
    default:
        return failure(FailureKind::Other,
                       std::string("The request to the service failed: ") + curl_easy_strerror(code), detail);
    }
}

LoginClient::LoginClient(ServiceEndpoint endpoint, RequestLimits limits)
    : impl_(std::make_unique<Impl>(std::move(endpoint), limits))
{}

LoginClient::~LoginClient() = default;

outcome::Expected<std::string, LoginFailure> LoginClient::get(const std::string& target,
                                                              const Cancellation* cancellation)
{
    return loggedRequest("login request", target, [&] { return impl_->get(target, cancellation); });
}

}  // namespace net
