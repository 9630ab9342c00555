// Where the statistics service lives and how the three request addresses are
// built. Login, password and session token are percent-encoded on the way in,
// so no character typed by the user can change what is asked for.
#pragma once

#include <atomic>
#include <string>
#include <string_view>

namespace service {

struct ServiceEndpoint {
    // "http://host" or "http://host:port", no trailing "/".
    std::string baseUrl;

    // The host part as written in baseUrl, with its port when it has one:
    // the value of the "Host" header and of the status text.
    std::string hostName() const;
};

// The endpoint of a base address setting, without a trailing "/".
ServiceEndpoint serviceEndpointFromSetting(std::string url);
// The service's usual address, http://www.brovanta.com; the program itself
// takes the one chosen at build time (CMake cache variable BROVANTA_SERVICE_URL).
ServiceEndpoint defaultServiceEndpoint();

// RFC 3986: letters, digits and "-._~" stay as they are, every other byte
// (UTF-8 bytes included) becomes "%XX" with upper-case hex digits.
std::string percentEncode(std::string_view bytes);

// "/checklogin.php?account=" + enc(login) + "&password=" + enc(password)
std::string loginTarget(std::string_view login, std::string_view password);
// baseUrl + loginTarget(login, password)
std::string loginAddress(const ServiceEndpoint& endpoint, std::string_view login,
                         std::string_view password);
// baseUrl + "/show_hits_vis.php?mode=0&account=" + enc(login) + "&session=" + enc(sid)
std::string hitsGraphAddress(const ServiceEndpoint& endpoint, std::string_view login,
                             std::string_view sid);
// baseUrl + "/show_pages.php?mode=00&account=" + enc(login) + "&session=" + enc(sid)
// ("00" on purpose: the service tells the two graphs apart by it).
std::string pagesGraphAddress(const ServiceEndpoint& endpoint, std::string_view login,
                              std::string_view sid);

// How long an HTTP request may wait before it gives up, and when it must stop,
// shared by the login client and the graph downloader. Values below 1 are
// taken as 1 (libcurl reads 0 as "no limit").
struct HttpTimeouts {
    // Name resolution and TCP connect together.
    long connectSeconds = 15;
    // Once connected: the request gives up when the service sends next to
    // nothing (less than a byte a second) for this long.
    long idleSeconds = 30;
    // From the start of the request to the end of its body, whatever arrives:
    // a service that trickles its answer is given up here.
    long totalSeconds = 60;
    // When set and raised, a request under way gives up within about a second
    // and no new request starts. It is raised from a signal handler, so the
    // clients only ever read it.
    const std::atomic<bool>* stopRequested = nullptr;
};

// The same bounds, each at least one second.
HttpTimeouts atLeastOneSecond(HttpTimeouts timeouts);

inline bool isStopRequested(const HttpTimeouts& timeouts)
{
    return timeouts.stopRequested && timeouts.stopRequested->load(std::memory_order_relaxed);
}

}  // namespace service
