#include "platform/GraphDownloader.h"

#include "platform/AsciiText.h"
#include "service/CurlSupport.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>

namespace platform {

namespace {

constexpr char kAgent[] = "Mozilla/4.*";
constexpr char kScheme[] = "http://";
constexpr std::size_t kSchemeLength = sizeof kScheme - 1;

bool startsWithHttpScheme(const std::string& text)
{
    return startsWithIgnoringCase(text, kScheme);
}

long portFromText(const std::string& text)
{
    constexpr long kDefaultPort = 80;
    if (text.empty() || text.size() > 5)
        return kDefaultPort;
    long value = 0;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return kDefaultPort;
        value = value * 10 + (c - '0');
    }
    return value >= 1 && value <= 65535 ? value : kDefaultPort;
}

// Bytes that cannot stand inside a request line (space, controls) are
// percent-encoded so that a token ending in a line break cannot split the
// request; every other byte goes out as it is.
std::string requestTarget(const std::string& objectName)
{
    std::string target;
    target.reserve(objectName.size());
    for (unsigned char c : objectName) {
        if (c <= 0x20 || c == 0x7F) {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            target += escaped;
        } else {
            target += static_cast<char>(c);
        }
    }
    return target;
}

struct CurlUrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct CurlEasyDeleter {
    void operator()(CURL* e) const { curl_easy_cleanup(e); }
};
struct CurlStringDeleter {
    void operator()(char* s) const { curl_free(s); }
};
using CurlString = std::unique_ptr<char, CurlStringDeleter>;

CurlString urlPart(CURLU* url, CURLUPart part)
{
    char* value = nullptr;
    if (curl_url_get(url, part, &value, 0) != CURLUE_OK)
        return nullptr;
    return CurlString(value);
}

// "http://host:port/" for curl, or nothing when curl would read the host or
// the port differently from the address (a host holding "@", "?", spaces...).
std::optional<std::string> baseUrlFor(const GraphAddress& address)
{
    const std::string port = std::to_string(address.port);
    std::string base = kScheme + address.host + ":" + port + "/";
    std::unique_ptr<CURLU, CurlUrlDeleter> parsed(curl_url());
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK)
        return std::nullopt;
    CurlString host = urlPart(parsed.get(), CURLUPART_HOST);
    CurlString parsedPort = urlPart(parsed.get(), CURLUPART_PORT);
    CurlString path = urlPart(parsed.get(), CURLUPART_PATH);
    if (!host || !parsedPort || !path || !equalsIgnoringCase(address.host, host.get())
        || port != parsedPort.get() || std::string(path.get()) != "/")
        return std::nullopt;
    return base;
}

bool isFollowedRedirect(long status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Failures after which there is no body to hand on at all.
bool endsWithoutBody(CURLcode code)
{
    switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_FAILED_INIT:
    case CURLE_URL_MALFORMAT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_OUT_OF_MEMORY:
        return true;
    default:
        return false;
    }
}

using Clock = std::chrono::steady_clock;

// What one transfer has received so far, and when it last heard from the service.
struct Transfer {
    QByteArray body;
    bool overflowed = false;
    bool timedOut = false;
    bool stopped = false;
    bool connected = false;
    std::chrono::seconds idleLimit{0};
    const service::HttpTimeouts* timeouts = nullptr;
    Clock::time_point lastActivity = Clock::now();
};

size_t appendToBody(char* data, size_t size, size_t count, void* userdata)
{
    auto* transfer = static_cast<Transfer*>(userdata);
    const size_t bytes = size * count;
    transfer->lastActivity = Clock::now();
    if (static_cast<long long>(transfer->body.size()) + static_cast<long long>(bytes)
        > GraphDownloader::kMaxBodyBytes) {
        transfer->overflowed = true;
        return 0;  // makes curl abort the transfer
    }
    transfer->body.append(data, static_cast<qsizetype>(bytes));
    return bytes;
}

size_t noteHeader(char*, size_t size, size_t count, void* userdata)
{
    static_cast<Transfer*>(userdata)->lastActivity = Clock::now();
    return size * count;
}

int noteConnected(void* userdata, char*, char*, int, int)
{
    auto* transfer = static_cast<Transfer*>(userdata);
    transfer->connected = true;
    transfer->lastActivity = Clock::now();
    return CURL_PREREQFUNC_OK;
}

// Called at least once a second, connecting included. Ends a transfer when a
// stop is requested, or once the connected service has sent nothing for the
// idle limit: curl's own low-speed check averages over several seconds, so it
// would let a stalled transfer run well past the limit.
int checkProgress(void* userdata, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto* transfer = static_cast<Transfer*>(userdata);
    if (service::isStopRequested(*transfer->timeouts)) {
        transfer->stopped = true;
        return 1;  // makes curl abort the transfer
    }
    if (transfer->connected && Clock::now() - transfer->lastActivity >= transfer->idleLimit) {
        transfer->timedOut = true;
        return 1;  // makes curl abort the transfer
    }
    return 0;
}

struct Hop {
    bool notSent = false;  // curl refused the address, target or headers
    CURLcode code = CURLE_OK;
    Transfer transfer;
    long status = 0;
    std::string location;  // absolute, as curl resolved it
};

}  // namespace

std::optional<GraphAddress> parseGraphAddress(const std::string& address)
{
    if (!startsWithHttpScheme(address))
        return std::nullopt;
    const std::string rest = address.substr(kSchemeLength);
    const std::size_t slash = rest.find('/');
    if (slash == std::string::npos)
        return std::nullopt;
    GraphAddress parsed;
    parsed.objectName = rest.substr(slash);
    const std::string hostPart = rest.substr(0, slash);
    const std::size_t colon = hostPart.find(':');
    if (colon == std::string::npos) {
        parsed.host = hostPart;
    } else {
        parsed.host = hostPart.substr(0, colon);
        parsed.port = portFromText(hostPart.substr(colon + 1));
    }
    return parsed;
}

struct GraphDownloader::Impl {
    explicit Impl(service::HttpTimeouts t) : timeouts(service::atLeastOneSecond(t))
    {
        service::initialiseCurlOnce();
        cookies = curl_share_init();
        if (cookies)
            curl_share_setopt(cookies, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    }
    ~Impl() { curl_share_cleanup(cookies); }

    Hop perform(const std::string& url, const std::string& target, std::chrono::milliseconds timeLeft);

    service::HttpTimeouts timeouts;
    // The cookies the graph requests have been given, kept in memory for the
    // downloader's life and never seen by the login client.
    CURLSH* cookies = nullptr;
};

Hop GraphDownloader::Impl::perform(const std::string& url, const std::string& target,
                                   std::chrono::milliseconds timeLeft)
{
    Hop hop;
    std::unique_ptr<CURL, CurlEasyDeleter> easy(curl_easy_init());
    if (!easy) {
        hop.code = CURLE_FAILED_INIT;
        return hop;
    }
    // A request served from a cache would show an old graph.
    service::CurlSlist headers(
        curl_slist_append(nullptr, "Cache-Control: no-cache"));

    CURL* e = easy.get();
    // curl refuses a text over its input limit (8 MB) and would then ask for
    // "/" or the bare address: such a request is not made at all.
    if (!headers || curl_easy_setopt(e, CURLOPT_URL, url.c_str()) != CURLE_OK
        || (!target.empty() && curl_easy_setopt(e, CURLOPT_REQUEST_TARGET, target.c_str()) != CURLE_OK)
        || curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get()) != CURLE_OK) {
        hop.notSent = true;
        return hop;
    }
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(e, CURLOPT_HTTP09_ALLOWED, 1L);
    curl_easy_setopt(e, CURLOPT_USERAGENT, kAgent);
    service::turnProxiesOff(e);
    curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(e, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, timeouts.connectSeconds);
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(timeLeft.count()));
    hop.transfer.idleLimit = std::chrono::seconds(timeouts.idleSeconds);
    hop.transfer.timeouts = &timeouts;
    curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, noteConnected);
    curl_easy_setopt(e, CURLOPT_PREREQDATA, &hop.transfer);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, noteHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &hop.transfer);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, checkProgress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &hop.transfer);
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    if (cookies) {
        curl_easy_setopt(e, CURLOPT_SHARE, cookies);
        curl_easy_setopt(e, CURLOPT_COOKIEFILE, "");  // in memory only
    }
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, appendToBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &hop.transfer);

    hop.code = curl_easy_perform(e);
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &hop.status);
    char* location = nullptr;
    if (curl_easy_getinfo(e, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location)
        hop.location = location;
    return hop;
}

GraphDownloader::GraphDownloader(service::HttpTimeouts timeouts)
    : impl_(std::make_unique<Impl>(timeouts))
{
}

GraphDownloader::~GraphDownloader() = default;

std::optional<QByteArray> GraphDownloader::fetch(const std::string& address)
{
    const std::optional<GraphAddress> parsed = parseGraphAddress(address);
    if (!parsed)
        return std::nullopt;
    std::optional<std::string> url = baseUrlFor(*parsed);
    if (!url)
        return std::nullopt;

    // One deadline for the whole fetch, redirect hops included (a year at
    // most, so that the clock cannot overflow).
    constexpr long kLongestTotal = 365L * 24 * 60 * 60;
    const Clock::time_point deadline =
        Clock::now() + std::chrono::seconds(std::min(impl_->timeouts.totalSeconds, kLongestTotal));

    // The first request carries the object name exactly; redirect hops go
    // where the service sends them, like the system's HTTP functions do.
    std::string target = requestTarget(parsed->objectName);
    for (int redirects = 0;; ++redirects) {
        const auto timeLeft =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // (0 would mean "no limit" to curl.)
        if (service::isStopRequested(impl_->timeouts) || timeLeft.count() < 1)
            return std::nullopt;
        Hop hop = impl_->perform(*url, target, timeLeft);
        if (hop.notSent || hop.transfer.overflowed || hop.transfer.timedOut
            || hop.transfer.stopped || endsWithoutBody(hop.code))
            return std::nullopt;
        const bool follow = hop.code == CURLE_OK && isFollowedRedirect(hop.status)
                            && startsWithHttpScheme(hop.location) && redirects < kMaxRedirects;
        if (!follow)
            return std::move(hop.transfer.body);
        url = std::move(hop.location);
        target.clear();
    }
}

}  // namespace platform
