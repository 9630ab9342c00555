#include "net/GraphDownloader.h"

#include "AnswerLimits.h"
#include "CancellationHook.h"
#include "CurlSupport.h"
#include "GraphAddress.h"
#include "NetLog.h"
#include "TransferWatch.h"

#include <curl/curl.h>

namespace net {

namespace {

constexpr char kAgent[] = "Mozilla/4.*";

bool isFollowedRedirect(long status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

using Failure = outcome::Unexpected<RequestFailure>;

Failure failure(FailureKind kind, std::string detail) { return Failure(RequestFailure{kind, std::move(detail)}); }

// The failures after which there is no body to hand on at all; any other
// ends with the body as far as it arrived.
std::optional<FailureKind> failureOf(CURLcode code, bool redirected)
{
    switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
        return redirected ? FailureKind::RedirectFailed : FailureKind::InvalidAddress;
    case CURLE_COULDNT_RESOLVE_HOST:
        return FailureKind::HostNotFound;
    case CURLE_COULDNT_CONNECT:
        return FailureKind::CouldNotConnect;
    case CURLE_FAILED_INIT:
    case CURLE_OUT_OF_MEMORY:
        return FailureKind::Other;
    default:
        return std::nullopt;
    }
}

std::string seconds(long count) { return std::to_string(count) + (count == 1 ? " second" : " seconds"); }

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
    TransferWatch::Cutoff cutoff = TransferWatch::Cutoff::None;
    CURLcode code = CURLE_OK;
    Body body;
    long status = 0;
    std::string location;  // absolute, as libcurl resolved it
};

}  // namespace

struct GraphDownloader::Impl {
    explicit Impl(RequestLimits requestLimits) : limits(requestLimits), multi(newMultiHandle())
    {
        if (!multi)
            throw std::runtime_error("The graph downloader could not be created");
        cookies = curl_share_init();
        if (cookies)
            curl_share_setopt(cookies, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    }
    ~Impl() { curl_share_cleanup(cookies); }

    outcome::Expected<QByteArray, RequestFailure> fetch(const std::string& address,
                                                        const Cancellation* cancellation) const;
    Hop perform(CURLU* url, const std::string& target, Clock::time_point deadline,
                const Cancellation* cancellation) const;
    Failure cutOff(TransferWatch::Cutoff cutoff, const std::string& where) const;

    RequestLimits limits;
    // Runs the transfers; it keeps no connection, every request opening its own.
    CurlMulti multi;
    // The cookies the graph requests have been given, kept in memory for the
    // downloader's life and never seen by the login client.
    CURLSH* cookies = nullptr;
};

Hop GraphDownloader::Impl::perform(CURLU* url, const std::string& target, Clock::time_point deadline,
                                   const Cancellation* cancellation) const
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
    // The host is looked up afresh for every request, as it was when each
    // request had handles of its own from end to end.
    curl_easy_setopt(e, CURLOPT_DNS_CACHE_TIMEOUT, 0L);
    if (cookies) {
        curl_easy_setopt(e, CURLOPT_SHARE, cookies);
        curl_easy_setopt(e, CURLOPT_COOKIEFILE, "");  // in memory only
    }
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, appendToBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &hop.body);

    TransferWatch watch(e, limits);
    hop.code = watch.run(multi.get(), deadline, cancellation);
    hop.cutoff = watch.cutoffOf(hop.code);
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &hop.status);
    char* location = nullptr;
    if (curl_easy_getinfo(e, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location)
        hop.location = location;
    return hop;
}

Failure GraphDownloader::Impl::cutOff(TransferWatch::Cutoff cutoff, const std::string& where) const
{
    switch (cutoff) {
    case TransferWatch::Cutoff::NotConnected:
        return failure(FailureKind::ConnectTimedOut, "no connection within " + seconds(limits.connectSeconds) + where);
    case TransferWatch::Cutoff::Idle:
        return failure(FailureKind::IdleTimedOut, "nothing received for " + seconds(limits.idleSeconds) + where);
    case TransferWatch::Cutoff::Deadline:
        return failure(FailureKind::DeadlineReached, "not over within " + seconds(limits.totalSeconds) + where);
    case TransferWatch::Cutoff::Stopped:
        return failure(FailureKind::Stopped, "given up while under way, the program ending" + where);
    case TransferWatch::Cutoff::Cancelled:
    case TransferWatch::Cutoff::None:
        break;
    }
    return failure(FailureKind::Cancelled, "given up while under way" + where);
}

outcome::Expected<QByteArray, RequestFailure> GraphDownloader::Impl::fetch(const std::string& address,
                                                                           const Cancellation* cancellation) const
{
    const std::optional<GraphAddress> parsed = parseGraphAddress(address);
    if (!parsed) {
        return failure(FailureKind::InvalidAddress,
                       startsWithHttpScheme(address) ? "no \"/\" after the host" : "no \"http://\" prefix");
    }
    CurlUrl url = connectionUrlOf(*parsed);
    if (!url)
        return failure(FailureKind::InvalidAddress, "a host libcurl does not take");

    // One deadline for the whole fetch, redirect hops included.
    const Clock::time_point deadline = deadlineFor(limits);
    // The first request carries the object name exactly; redirect hops go
    // where the service sends them, like the system's HTTP functions do.
    std::string target = requestTargetOf(parsed->objectName);
    for (int redirects = 0;; ++redirects) {
        const std::string where = redirects == 0 ? "" : " (redirect " + std::to_string(redirects) + ")";
        if (isStopRequested(limits))
            return failure(FailureKind::Stopped, "given up before it was sent, the program ending" + where);
        if (isCancelled(cancellation))
            return failure(FailureKind::Cancelled, "given up before it was sent" + where);
        if (Clock::now() >= deadline)
            return cutOff(TransferWatch::Cutoff::Deadline, where);
        Hop hop = perform(url.get(), target, deadline, cancellation);
        if (hop.notSent)
            return failure(FailureKind::NotSent,
                           "the request is over libcurl's limit of 8 MB; nothing was sent" + where);
        if (hop.cutoff != TransferWatch::Cutoff::None)
            return cutOff(hop.cutoff, where);
        if (hop.body.overflowed)
            return failure(FailureKind::BodyTooLarge,
                           "the body passed " + std::to_string(kMaxGraphBodyBytes) + " bytes");
        if (const std::optional<FailureKind> kind = failureOf(hop.code, redirects > 0))
            return failure(*kind, curlCodeText(hop.code) + where);
        const bool follow = hop.code == CURLE_OK && isFollowedRedirect(hop.status) && startsWithHttpScheme(hop.location)
            && redirects < kMaxGraphRedirects;
        if (!follow)
            return std::move(hop.body.bytes);
        url = urlOf(hop.location);
        if (!url)
            return failure(FailureKind::RedirectFailed,
                           "redirect " + std::to_string(redirects + 1) + " to an address libcurl cannot read");
        target.clear();
    }
}

GraphDownloader::GraphDownloader(RequestLimits limits) : impl_(std::make_unique<Impl>(atLeastOneSecond(limits))) {}

GraphDownloader::~GraphDownloader() = default;

outcome::Expected<QByteArray, RequestFailure> GraphDownloader::fetch(const std::string& address,
                                                                     const Cancellation* cancellation)
{
    return loggedRequest("graph", address, [&] { return impl_->fetch(address, cancellation); });
}

}  // namespace net
