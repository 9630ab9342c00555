/*
 * Builds the request addresses for the statistics service. A base address comes from a setting
 * with its trailing slashes stripped; the login target and the two graph targets are appended to
 * it. User-supplied values pass through percentEncode before they are joined. Both graph addresses
 * share one account-and-session query tail, so login and token are encoded the same way in each.
 * HTTP timeouts are also raised to a floor of one second.
 */
#include "service/Protocol.h"

#include <algorithm>

namespace service {

namespace {

bool isUnreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
        || c == '-' || c == '.' || c == '_' || c == '~';
}

// Query tail shared by both graph addresses. It begins with "&", so the caller's path must already
// carry a "?" and a first parameter, as "mode" does.
std::string accountQuery(std::string_view login, std::string_view sid)
{
    return "&account=" + percentEncode(login) + "&session=" + percentEncode(sid);
}

}  // namespace

std::string ServiceEndpoint::hostName() const
{
    std::string_view rest = baseUrl;
    const auto scheme = rest.find("://");
    if (scheme != std::string_view::npos)
        rest.remove_prefix(scheme + 3);
    return std::string(rest.substr(0, rest.find_first_of("/?#")));
}

ServiceEndpoint serviceEndpointFromSetting(std::string url)
{
    // A trailing "/" in the setting would double the one every target starts with.
    while (!url.empty() && url.back() == '/')
        url.pop_back();
    return ServiceEndpoint{std::move(url)};
}

ServiceEndpoint defaultServiceEndpoint()
{
    return serviceEndpointFromSetting("http://www.brovanta.com");
}

std::string percentEncode(std::string_view bytes)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // Each byte yields at most three characters, so this reservation covers the longest possible
    // output.
    out.reserve(bytes.size() * 3);
    for (const char ch : bytes) {
        // The cast keeps bytes above 0x7F from turning negative, so both kHex indexes stay within
        // 0..15. For example, byte 0xC3 gives "%C3" and a space gives "%20".
        const auto c = static_cast<unsigned char>(ch);
        if (isUnreserved(c)) {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

std::string loginTarget(std::string_view login, std::string_view password)
{
    return "/checklogin.php?account=" + percentEncode(login)
        + "&password=" + percentEncode(password);
}

std::string loginAddress(const ServiceEndpoint& endpoint, std::string_view login,
                         std::string_view password)
{
    return endpoint.baseUrl + loginTarget(login, password);
}

std::string hitsGraphAddress(const ServiceEndpoint& endpoint, std::string_view login,
                             std::string_view sid)
{
    return endpoint.baseUrl + "/show_hits_vis.php?mode=0" + accountQuery(login, sid);
}

std::string pagesGraphAddress(const ServiceEndpoint& endpoint, std::string_view login,
                              std::string_view sid)
{
    return endpoint.baseUrl + "/show_pages.php?mode=00" + accountQuery(login, sid);
}

HttpTimeouts atLeastOneSecond(HttpTimeouts timeouts)
{
    // Both arguments of std::max must be long, hence 1L. A zero or negative field becomes 1, so
    // {0, -5, 60} turns into {1, 1, 60}.
    timeouts.connectSeconds = std::max(1L, timeouts.connectSeconds);
    timeouts.idleSeconds = std::max(1L, timeouts.idleSeconds);
    timeouts.totalSeconds = std::max(1L, timeouts.totalSeconds);
    return timeouts;
}

}  // namespace service
