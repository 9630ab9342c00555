#include "service/LoginClient.h"

#include "platform/AsciiText.h"
#include "service/CurlSupport.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>

namespace service {

namespace {

constexpr std::string_view kUserAgent = "Mozilla/3.0 (compatible; Indy Library)";

using platform::equalsIgnoringCase;
using platform::startsWithIgnoringCase;

std::string_view withoutLineEnd(std::string_view line)
{
    if (!line.empty() && line.back() == '\n')
        line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line;
}

bool headerNameIs(std::string_view headerLine, std::string_view name)
{
    const auto colon = headerLine.find(':');
    if (colon == std::string_view::npos)
        return false;
    std::string_view field = headerLine.substr(0, colon);
    while (!field.empty() && (field.back() == ' ' || field.back() == '\t'))
        field.remove_suffix(1);
    return equalsIgnoringCase(field, name);
}

std::string_view trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Set-Cookie2 writes its attribute values as quoted strings.
std::string_view unquoted(std::string_view text)
{
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        return text.substr(1, text.size() - 2);
    return text;
}

bool isDigits(std::string_view text)
{
    return !text.empty()
        && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool hasControlBytes(std::string_view text)
{
    return std::any_of(text.begin(), text.end(), [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return c < 0x20 || c == 0x7F;
    });
}

// Seconds since the epoch as libcurl writes them; values beyond the range
// saturate (far-future cookies).
bool parseExpiry(std::string_view text, std::int64_t& expires)
{
    if (!isDigits(text))
        return false;
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    std::int64_t value = 0;
    for (const char c : text) {
        const int digit = c - '0';
        if (value > (kMax - digit) / 10) {
            value = kMax;
            break;
        }
        value = value * 10 + digit;
    }
    expires = value;
    return true;
}

// A cookie's "Max-Age": a whole number of seconds, possibly negative.
bool parseMaxAge(std::string_view text, std::int64_t& seconds)
{
    const bool negative = !text.empty() && text.front() == '-';
    if (negative)
        text.remove_prefix(1);
    if (!parseExpiry(text, seconds))  // same digits rule, same saturation
        return false;
    if (negative)
        seconds = -seconds;
    return true;
}

// Numeric hosts take no Domain attribute but their own.
bool isIpAddress(std::string_view host)
{
    return host.find(':') != std::string_view::npos
        || std::all_of(host.begin(), host.end(),
                       [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

bool domainCovers(std::string_view domain, std::string_view host)
{
    return host == domain
        || (host.size() > domain.size() && host.substr(host.size() - domain.size()) == domain
            && host[host.size() - domain.size() - 1] == '.');
}

// Where a cookie that names no Path applies: the request path up to its last "/".
std::string defaultCookiePath(std::string_view requestPath)
{
    const auto lastSlash = requestPath.rfind('/');
    if (requestPath.empty() || requestPath.front() != '/' || lastSlash == 0)
        return "/";
    return std::string(requestPath.substr(0, lastSlash));
}

bool pathMatches(std::string_view cookiePath, std::string_view requestPath)
{
    if (requestPath == cookiePath)
        return true;
    return requestPath.substr(0, cookiePath.size()) == cookiePath
        && (cookiePath.back() == '/' || requestPath[cookiePath.size()] == '/');
}

// The host cookies are matched against: no port, no IPv6 brackets, lower case
// (libcurl takes the same from the Host header when it files a cookie).
std::string cookieHostOf(const std::string& hostName)
{
    if (!hostName.empty() && hostName.front() == '[')
        return platform::asciiLowerCase(std::string_view(hostName).substr(1, hostName.find(']') - 1));
    return platform::asciiLowerCase(std::string_view(hostName).substr(0, hostName.find(':')));
}

using Slist = CurlSlist;

void append(Slist& list, const std::string& line)
{
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (!grown)
        throw std::bad_alloc();
    list.release();
    list.reset(grown);
}

CURL* handleOf(void* easy)
{
    return static_cast<CURL*>(easy);
}

HttpError stoppedError()
{
    return HttpError(HttpError::Kind::Stopped,
                     "The request was given up because the program is ending");
}

HttpError lineTooLongError()
{
    return HttpError(HttpError::Kind::LineTooLong, "A line of the service's answer is longer than "
                                                       + std::to_string(kMaxResponseLineLength)
                                                       + " bytes");
}

std::string seconds(long count)
{
    return std::to_string(count) + (count == 1 ? " second" : " seconds");
}

}  // namespace

// ---------------------------------------------------------------------------

int statusCodeOf(std::string_view statusLine)
{
    const auto firstSpace = statusLine.find(' ');
    if (firstSpace == std::string_view::npos)
        return -1;
    std::string_view word = statusLine.substr(firstSpace + 1);
    word = word.substr(0, word.find(' '));
    if (!isDigits(word) || word.size() > 9)
        return -1;
    int code = 0;
    for (const char c : word)
        code = code * 10 + (c - '0');
    return code;
}

bool ResponseHeadReader::feedLine(std::string_view line)
{
    const std::string_view content = withoutLineEnd(line);
    if (content.size() > kMaxResponseLineLength) {
        verdict_ = Verdict::LineTooLong;
        return false;
    }
    if (verdict_ != Verdict::Pending)
        return true;  // trailer lines after a chunked body: only their length counts
    if (expectingStatusLine_) {
        statusLine_.assign(content);
        statusCode_ = statusCodeOf(content);
        sawLocation_ = false;
        expectingStatusLine_ = false;
        return true;
    }
    if (content.empty()) {
        finishHead();
        // A refused informational head ends the exchange here; libcurl would
        // otherwise read on, expecting another head.
        return !(verdict_ == Verdict::Rejected && statusCode_ >= 100 && statusCode_ <= 199);
    }
    if (headerNameIs(content, "Location"))
        sawLocation_ = true;
    return true;
}

void ResponseHeadReader::finishHead()
{
    if (statusCode_ == 100) {
        expectingStatusLine_ = true;  // "100 Continue": the real answer follows
        return;
    }
    const bool redirect = (statusCode_ / 100 == 3 && statusCode_ != 304) || sawLocation_;
    const bool success = statusCode_ >= 200 && statusCode_ <= 299;
    verdict_ = (success && !redirect) ? Verdict::Accepted : Verdict::Rejected;
}

// ---------------------------------------------------------------------------

void CookieJar::absorb(std::string_view line, std::time_t now)
{
    constexpr std::string_view kHttpOnlyMark = "#HttpOnly_";
    if (line.substr(0, kHttpOnlyMark.size()) == kHttpOnlyMark)
        line.remove_prefix(kHttpOnlyMark.size());
    else if (!line.empty() && line.front() == '#')
        return;

    // domain, subdomains flag, path, secure flag, expiry, name; the value is the rest.
    std::string_view fields[6];
    for (auto& field : fields) {
        const auto tab = line.find('\t');
        if (tab == std::string_view::npos)
            return;
        field = line.substr(0, tab);
        line.remove_prefix(tab + 1);
    }
    Cookie cookie;
    std::string_view domain = fields[0];
    if (!domain.empty() && domain.front() == '.')
        domain.remove_prefix(1);
    cookie.domain = platform::asciiLowerCase(domain);
    cookie.includeSubdomains = fields[1] == "TRUE";
    cookie.path = std::string(fields[2]);
    cookie.secure = fields[3] == "TRUE";
    cookie.name = std::string(fields[5]);
    cookie.value = std::string(line);
    if (cookie.domain.empty() || cookie.name.empty() || cookie.path.empty()
        || cookie.path.front() != '/' || hasControlBytes(cookie.domain)
        || hasControlBytes(cookie.name) || hasControlBytes(cookie.value)
        || !parseExpiry(fields[4], cookie.expires))
        return;
    store(std::move(cookie), now);
}

bool CookieJar::absorbSetCookie(std::string_view headerValue, std::string_view requestHost,
                                std::string_view requestPath, std::time_t now)
{
    // A cookie libcurl would refuse as too big is refused here too.
    constexpr std::size_t kMaxNameAndValue = 4096;

    std::string_view rest = headerValue;
    const auto nextPart = [&rest] {
        const auto semicolon = rest.find(';');
        const std::string_view part = rest.substr(0, semicolon);
        rest = semicolon == std::string_view::npos ? std::string_view() : rest.substr(semicolon + 1);
        return part;
    };
    const std::string_view pair = nextPart();
    const auto equals = pair.find('=');
    if (equals == std::string_view::npos)
        return false;

    Cookie cookie;
    cookie.name = std::string(trimmed(pair.substr(0, equals)));
    cookie.value = std::string(trimmed(pair.substr(equals + 1)));
    cookie.domain = platform::asciiLowerCase(requestHost);
    bool hasMaxAge = false;
    std::int64_t maxAge = 0;
    std::string_view expiresText;
    std::string_view domainText;
    std::string_view pathText;
    while (!rest.empty()) {
        const std::string_view attribute = nextPart();
        const auto eq = attribute.find('=');
        const std::string_view name = trimmed(attribute.substr(0, eq));
        const std::string_view value =
            eq == std::string_view::npos ? std::string_view() : unquoted(trimmed(attribute.substr(eq + 1)));
        if (equalsIgnoringCase(name, "Domain"))
            domainText = value;
        else if (equalsIgnoringCase(name, "Path"))
            pathText = value;
        else if (equalsIgnoringCase(name, "Max-Age"))
            hasMaxAge = parseMaxAge(value, maxAge) || hasMaxAge;
        else if (equalsIgnoringCase(name, "Expires"))
            expiresText = value;
        else if (equalsIgnoringCase(name, "Secure"))
            return false;  // set over plain HTTP, it could never be sent back
    }

    if (cookie.name.empty() || cookie.domain.empty()
        || cookie.name.size() + cookie.value.size() > kMaxNameAndValue
        || hasControlBytes(cookie.name) || hasControlBytes(cookie.value)
        || hasControlBytes(cookie.domain))
        return false;

    if (!domainText.empty()) {
        if (domainText.front() == '.')
            domainText.remove_prefix(1);
        const std::string domain = platform::asciiLowerCase(domainText);
        if (isIpAddress(cookie.domain)) {
            if (domain != cookie.domain)
                return false;
        } else {
            // "com" or "example.": no cookie for a whole top-level domain.
            if (domain.find('.') == std::string::npos || domain.back() == '.'
                || !domainCovers(domain, cookie.domain))
                return false;
            cookie.domain = domain;
            cookie.includeSubdomains = true;
        }
    }

    cookie.path = !pathText.empty() && pathText.front() == '/' ? std::string(pathText)
                                                               : defaultCookiePath(requestPath);
    if (hasControlBytes(cookie.path))
        return false;

    if (hasMaxAge) {
        constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
        const auto start = static_cast<std::int64_t>(now);
        // Long past for 0 or less (how a service deletes a cookie), saturated far ahead.
        cookie.expires = maxAge <= 0 ? 1 : (maxAge > kMax - start ? kMax : start + maxAge);
    } else if (!expiresText.empty()) {
        const std::string date(expiresText);
        const std::time_t expires = curl_getdate(date.c_str(), nullptr);
        // A date that cannot be read leaves a session cookie; the epoch itself is past.
        if (expires == 0)
            cookie.expires = 1;
        else if (expires > 0)
            cookie.expires = expires;
    }
    store(std::move(cookie), now);
    return true;
}

void CookieJar::store(Cookie cookie, std::time_t now)
{
    const auto same = std::find_if(cookies_.begin(), cookies_.end(), [&](const Cookie& c) {
        return c.name == cookie.name && c.domain == cookie.domain && c.path == cookie.path;
    });
    if (same != cookies_.end()) {
        cookie.creationOrder = same->creationOrder;  // a replaced cookie keeps its place
        *same = std::move(cookie);
    } else {
        cookie.creationOrder = nextCreationOrder_++;
        cookies_.push_back(std::move(cookie));
    }
    // An expired cookie is how a service deletes one; drop any that ran out.
    cookies_.erase(std::remove_if(cookies_.begin(), cookies_.end(),
                                  [now](const Cookie& c) { return isExpired(c, now); }),
                   cookies_.end());
}

bool CookieJar::isExpired(const Cookie& c, std::time_t now)
{
    return c.expires != 0 && c.expires <= static_cast<std::int64_t>(now);
}

bool CookieJar::matches(const Cookie& c, std::string_view host, std::string_view path)
{
    const bool domainMatches =
        host == c.domain || (c.includeSubdomains && domainCovers(c.domain, host));
    // Secure cookies never travel over the plain HTTP this client speaks.
    return domainMatches && !c.secure && pathMatches(c.path, path);
}

std::string CookieJar::cookieHeaderValue(std::string_view host, std::string_view path,
                                         std::time_t now) const
{
    const std::string lowerHost = platform::asciiLowerCase(host);
    const std::string_view requestPath = path.empty() ? std::string_view("/") : path;
    std::vector<const Cookie*> chosen;
    for (const Cookie& c : cookies_) {
        if (!isExpired(c, now) && matches(c, lowerHost, requestPath))
            chosen.push_back(&c);
    }
    std::sort(chosen.begin(), chosen.end(), [](const Cookie* a, const Cookie* b) {
        if (a->path.size() != b->path.size())
            return a->path.size() > b->path.size();
        return a->creationOrder < b->creationOrder;
    });
    std::string header;
    for (const Cookie* c : chosen) {
        if (!header.empty())
            header += "; ";
        header += c->name + "=" + c->value;
    }
    return header;
}

// ---------------------------------------------------------------------------

LoginClient::LoginClient(ServiceEndpoint endpoint, HttpTimeouts timeouts)
    : endpoint_(std::move(endpoint)),
      timeouts_(atLeastOneSecond(timeouts)),
      cookieHost_(cookieHostOf(endpoint_.hostName()))
{
    initialiseCurlOnce();
    easy_ = curl_easy_init();
    if (!easy_)
        throw std::runtime_error("The HTTP client could not be created");
    configureHandle();
}

LoginClient::~LoginClient()
{
    curl_easy_cleanup(handleOf(easy_));
}

void LoginClient::configureHandle()
{
    static_assert(sizeof curlErrorText_ >= CURL_ERROR_SIZE);
    CURL* easy = handleOf(easy_);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, curlErrorText_);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
    turnProxiesOff(easy);
    // The engine only parses Set-Cookie; the store and the Cookie header are ours,
    // so that the header goes last.
    curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, timeouts_.connectSeconds);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, timeouts_.idleSeconds);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT, timeouts_.totalSeconds);
    // Called at least once a second, connecting or waiting included: where a
    // raised stop flag is seen.
    static_assert(std::is_same_v<curl_off_t, std::int64_t>);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &LoginClient::onProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &LoginClient::onHeaderLine);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &LoginClient::onBodyBytes);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
}

std::size_t LoginClient::onHeaderLine(char* data, std::size_t size, std::size_t count, void* self)
{
    auto* client = static_cast<LoginClient*>(self);
    const std::string_view line(data, size * count);
    try {
        // Trailers after a chunked body set no cookies.
        const bool inHead = client->head_.verdict() == ResponseHeadReader::Verdict::Pending;
        const bool goOn = client->head_.feedLine(line);
        // Taken line by line: libcurl drops an expired cookie (a deletion) as
        // soon as it files the next one, so it must be seen before that.
        if (startsWithIgnoringCase(line, "Set-Cookie:"))
            client->absorbParsedCookies();
        else if (inHead && goOn && headerNameIs(withoutLineEnd(line), "Set-Cookie2"))
            client->absorbSetCookie2(withoutLineEnd(line));
        return goOn ? line.size() : 0;
    } catch (...) {
        return 0;  // nothing may be thrown through libcurl; the transfer ends as failed
    }
}

std::size_t LoginClient::onBodyBytes(char* data, std::size_t size, std::size_t count, void* self)
{
    auto* client = static_cast<LoginClient*>(self);
    // The body of a refused answer is read to its end and dropped, which
    // leaves the connection fit for the next request. Past the cap nothing
    // more is read, whatever the status: a service that never ends its
    // answer must not hold the program.
    const std::size_t bytes = size * count;
    if (bytes > kMaxLoginBodyBytes - client->bodyBytesSeen_) {
        client->bodyTooLarge_ = true;
        return 0;  // makes libcurl end the transfer
    }
    client->bodyBytesSeen_ += bytes;
    try {
        if (client->head_.verdict() == ResponseHeadReader::Verdict::Accepted)
            client->body_.append(data, bytes);
        return bytes;
    } catch (...) {
        return 0;
    }
}

int LoginClient::onProgress(void* self, std::int64_t, std::int64_t, std::int64_t, std::int64_t)
{
    auto* client = static_cast<LoginClient*>(self);
    if (!isStopRequested(client->timeouts_))
        return 0;
    client->stopped_ = true;
    return 1;  // makes libcurl end the transfer
}

void LoginClient::absorbParsedCookies()
{
    curl_slist* parsed = nullptr;
    if (curl_easy_getinfo(handleOf(easy_), CURLINFO_COOKIELIST, &parsed) != CURLE_OK)
        return;
    const std::time_t now = std::time(nullptr);
    for (const curl_slist* item = parsed; item; item = item->next)
        cookies_.absorb(item->data, now);
    curl_slist_free_all(parsed);
}

// libcurl parses only Set-Cookie, so the Set-Cookie2 headers are read here,
// under the same rules, into the same store.
void LoginClient::absorbSetCookie2(std::string_view headerLine)
{
    if (setCookie2Taken_ >= kMaxSetCookie2PerResponse)
        return;
    const std::string_view value = headerLine.substr(headerLine.find(':') + 1);
    if (cookies_.absorbSetCookie(value, cookieHost_, requestPath_, std::time(nullptr)))
        ++setCookie2Taken_;
}

void LoginClient::emptyCookieEngine()
{
    curl_easy_setopt(handleOf(easy_), CURLOPT_COOKIELIST, "ALL");
}

std::string LoginClient::Get(const std::string& target)
{
    if (target.empty() || target.front() != '/')
        throw std::invalid_argument("LoginClient::Get: the target must start with \"/\"");
    if (isStopRequested(timeouts_))
        throw stoppedError();
    CURL* easy = handleOf(easy_);
    head_ = ResponseHeadReader{};
    body_.clear();
    bodyBytesSeen_ = 0;
    setCookie2Taken_ = 0;
    bodyTooLarge_ = false;
    stopped_ = false;
    curlErrorText_[0] = '\0';

    // The order the program promises: Host, Content-Type, Accept, User-Agent,
    // and the Cookie header last, only when a cookie matches.
    Slist headers;
    append(headers, "Host: " + endpoint_.hostName());
    append(headers, "Content-Type: text/html");
    append(headers, "Accept: text/html, */*");
    append(headers, "User-Agent: " + std::string(kUserAgent));
    requestPath_ = target.substr(0, target.find_first_of("?#"));
    const std::string cookie =
        cookies_.cookieHeaderValue(cookieHost_, requestPath_, std::time(nullptr));
    if (!cookie.empty())
        append(headers, "Cookie: " + cookie);

    // libcurl refuses a text over its input limit (8 MB) and then holds no
    // address, or another one: such a request fails here, before anything is
    // sent, with a message of our own.
    const std::string url = endpoint_.baseUrl + target;
    if (curl_easy_setopt(easy, CURLOPT_URL, url.c_str()) != CURLE_OK
        || curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.get()) != CURLE_OK) {
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
        throw HttpError(HttpError::Kind::BadResponse,
                        "The login request is too long to be sent; nothing was sent");
    }
    const auto started = std::chrono::steady_clock::now();
    const CURLcode result = curl_easy_perform(easy);
    const bool deadlinePassed =
        std::chrono::steady_clock::now() - started >= std::chrono::seconds(timeouts_.totalSeconds);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
    // The address holds the password: no copy of it stays in the handle.
    curl_easy_setopt(easy, CURLOPT_URL, nullptr);
    absorbParsedCookies();  // whatever the status or the outcome
    emptyCookieEngine();

    std::string body;
    body.swap(body_);
    if (stopped_)
        throw stoppedError();
    switch (head_.verdict()) {
    case ResponseHeadReader::Verdict::LineTooLong:
        throw lineTooLongError();
    case ResponseHeadReader::Verdict::Rejected:
        throw HttpError(HttpError::Kind::Status, head_.statusLine());
    case ResponseHeadReader::Verdict::Accepted:
        if (result == CURLE_OK)
            return body;
        break;
    case ResponseHeadReader::Verdict::Pending:
        break;
    }
    if (bodyTooLarge_)
        throw HttpError(HttpError::Kind::BodyTooLarge,
                        "The service's answer is longer than " + std::to_string(kMaxLoginBodyBytes)
                            + " bytes; the request was given up");
    throwTransferError(result, deadlinePassed);
}

// Texts of our own: libcurl's error buffer names the host and port, and no
// message may ever carry the address (it holds the password).
void LoginClient::throwTransferError(int curlCode, bool deadlinePassed) const
{
    using Kind = HttpError::Kind;
    CURL* easy = handleOf(easy_);
    long osErrno = 0;
    curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &osErrno);
    long requestBytes = 0;
    curl_easy_getinfo(easy, CURLINFO_REQUEST_SIZE, &requestBytes);
    const auto socketError = [osErrno] {
        return "Socket Error # " + std::to_string(osErrno) + "\n"
            + std::strerror(static_cast<int>(osErrno));
    };
    // The OS error number is only renewed by a failing socket call: after a
    // receive error of another cause (a broken chunk) it is a stale one.
    const std::string_view curlText = curlErrorText_;
    const bool socketCallFailed = osErrno != 0
        && (curlText.rfind("Recv failure", 0) == 0 || curlText.rfind("Send failure", 0) == 0);

    switch (static_cast<CURLcode>(curlCode)) {
    case CURLE_COULDNT_RESOLVE_HOST:
        throw HttpError(Kind::Socket, "Host not found: the service's name could not be resolved");
    case CURLE_COULDNT_CONNECT:
        throw HttpError(Kind::Socket, osErrno ? socketError() : "Could not connect to the service");
    case CURLE_SEND_ERROR:
        throw HttpError(Kind::Socket, socketCallFailed
                                          ? socketError()
                                          : "The request could not be sent to the service");
    case CURLE_RECV_ERROR:
        if (socketCallFailed)
            throw HttpError(Kind::Socket, socketError());
        throw HttpError(Kind::BadResponse, "The service's answer could not be read");
    case CURLE_OPERATION_TIMEDOUT:
        // The overall limit can only have run out once its time has passed.
        if (deadlinePassed)
            throw HttpError(Kind::TimedOut, "The service did not finish its answer within "
                                                + seconds(timeouts_.totalSeconds)
                                                + "; the request was given up");
        if (requestBytes == 0)
            throw HttpError(Kind::TimedOut, "No connection to the service within "
                                                + seconds(timeouts_.connectSeconds));
        throw HttpError(Kind::TimedOut, "The service sent nothing for "
                                            + seconds(timeouts_.idleSeconds)
                                            + "; the request was given up");
    case CURLE_GOT_NOTHING:
        throw HttpError(Kind::ConnectionClosed,
                        "Connection closed by the service before it answered");
    case CURLE_PARTIAL_FILE:
        throw HttpError(Kind::ConnectionClosed,
                        "Connection closed by the service before its answer was complete");
    case CURLE_OUT_OF_MEMORY:
        // libcurl's own refusal of a header line over 100 KiB (ours stops at 16 KiB).
        throw lineTooLongError();
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
        if (requestBytes == 0)
            throw HttpError(Kind::BadResponse, "The service address is not a valid http:// address");
        throw HttpError(Kind::BadResponse, "The service's answer is not an HTTP response");
    case CURLE_OK:  // a transfer that ended without any head
    case CURLE_WEIRD_SERVER_REPLY:
        throw HttpError(Kind::BadResponse, "The service's answer is not an HTTP response");
    default:
        throw HttpError(Kind::Socket, std::string("The request to the service failed: ")
                                          + curl_easy_strerror(static_cast<CURLcode>(curlCode)));
    }
}

}  // namespace service
