#include "net/GraphDownloader.h"

#include "AnswerLimits.h"
#include "CurlSupport.h"
#include "GraphAddress.h"
#include "TransferWatch.h"

#include <curl/curl.h>

namespace net {

namespace {

constexpr char kAgent[] = "Mozilla/4.*";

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

struct Body {
    QByteArray bytes;
    bool overflowed = false;
};

size_t appendToBody(char* data, size_t size, size_t count, void* userdata)
{
    auto* body = static_cast<Body*>(userdata);
    const size_t bytes = size * count;
    if (static_cast<long long>(body->bytes.size()) + static_cast<long long>(bytes) > kMaxGraphBodyBytes) {
        body->overflowed = true;
        return 0;  // makes libcurl end the transfer
    }
    body->bytes.append(data, static_cast<qsizetype>(bytes));
    return bytes;
}

// One request of a fetch: the first, or a redirect hop.
struct Hop {
    bool notSent = false;  // libcurl refused the address, target or headers
    bool cutOff = false;   // a bound of the limits ended it
    CURLcode code = CURLE_OK;
    Body body;
    long status = 0;
    std::string location;  // absolute, as libcurl resolved it
};

}  // namespace

struct GraphDownloader::Impl {
    explicit Impl(RequestLimits requestLimits) : limits(requestLimits)
    {
        initialiseCurl();
        cookies = curl_share_init();
        if (cookies)
            curl_share_setopt(cookies, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    }
    ~Impl() { curl_share_cleanup(cookies); }

    Hop perform(CURLU* url, const std::string& target, Clock::time_point deadline);

    RequestLimits limits;
    // The cookies the graph requests have been given, kept in memory for the
    // downloader's life and never seen by the login client.
    CURLSH* cookies = nullptr;
};

Hop GraphDownloader::Impl::perform(CURLU* url, const std::string& target, Clock::time_point deadline)
{
    Hop hop;
    const CurlEasy easy = newServiceHandle();
    if (!easy) {
        hop.code = CURLE_FAILED_INIT;
        return hop;
    }
    // A request served from a cache would show an old graph.
    const CurlSlist headers(curl_slist_append(nullptr, "Cache-Control: no-cache"));

    CURL* e = easy.get();
    // libcurl refuses a target over its input limit (8 MB) and would then ask
    // for "/": such a request is not made at all.
    if (!headers || curl_easy_setopt(e, CURLOPT_CURLU, url) != CURLE_OK
        || (!target.empty() && curl_easy_setopt(e, CURLOPT_REQUEST_TARGET, target.c_str()) != CURLE_OK)
        || curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get()) != CURLE_OK) {
        hop.notSent = true;
        return hop;
    }
    curl_easy_setopt(e, CURLOPT_HTTP09_ALLOWED, 1L);
    curl_easy_setopt(e, CURLOPT_USERAGENT, kAgent);
    curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(e, CURLOPT_FORBID_REUSE, 1L);
    if (cookies) {
        curl_easy_setopt(e, CURLOPT_SHARE, cookies);
        curl_easy_setopt(e, CURLOPT_COOKIEFILE, "");  // in memory only
    }
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, appendToBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &hop.body);

    TransferWatch watch(e, limits);
    watch.start(deadline);
    hop.code = curl_easy_perform(e);
    hop.cutOff = watch.cutoffOf(hop.code) != TransferWatch::Cutoff::None;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &hop.status);
    char* location = nullptr;
    if (curl_easy_getinfo(e, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location)
        hop.location = location;
    return hop;
}

GraphDownloader::GraphDownloader(RequestLimits limits) : impl_(std::make_unique<Impl>(atLeastOneSecond(limits))) {}

GraphDownloader::~GraphDownloader() = default;

std::optional<QByteArray> GraphDownloader::fetch(const std::string& address)
{
    const std::optional<GraphAddress> parsed = parseGraphAddress(address);
    if (!parsed)
        return std::nullopt;
    CurlUrl url = connectionUrlOf(*parsed);
    if (!url)
        return std::nullopt;

    // One deadline for the whole fetch, redirect hops included.
    const Clock::time_point deadline = deadlineFor(impl_->limits);
    // The first request carries the object name exactly; redirect hops go
    // where the service sends them, like the system's HTTP functions do.
    std::string target = requestTargetOf(parsed->objectName);
    for (int redirects = 0;; ++redirects) {
        if (isStopRequested(impl_->limits) || Clock::now() >= deadline)
            return std::nullopt;
        Hop hop = impl_->perform(url.get(), target, deadline);
        if (hop.notSent || hop.cutOff || hop.body.overflowed || endsWithoutBody(hop.code))
            return std::nullopt;
        const bool follow = hop.code == CURLE_OK && isFollowedRedirect(hop.status) && startsWithHttpScheme(hop.location)
            && redirects < kMaxGraphRedirects;
        if (!follow)
            return std::move(hop.body.bytes);
        url = urlOf(hop.location);
        if (!url)
            return std::nullopt;
        target.clear();
    }
}

}  // namespace net
