// Where the statistics service lives and how the three request addresses are
// built. Login, password and session token are percent-encoded on the way in,
// so no character typed by the user can change what is asked for.
#pragma once

#include <string>
#include <string_view>

namespace net {

struct ServiceEndpoint {
    // "http://host" or "http://host:port", no trailing "/".
    std::string baseUrl;

    // The host as written in baseUrl, with its port when it names one: the
    // value of the "Host" header and of the status text. Empty when baseUrl
    // is not an address.
    std::string hostName() const;
};

// The endpoint of a base address setting, without a trailing "/".
ServiceEndpoint serviceEndpointFromSetting(std::string url);

// In the three below, login, password and token are percent-encoded (RFC
// 3986): letters, digits and "-._~" stay as typed, every other byte becomes
// "%XX" with upper-case hex digits.

// "/checklogin.php?account=" + login + "&password=" + password
std::string loginTarget(std::string_view login, std::string_view password);
// baseUrl + "/show_hits_vis.php?mode=0&account=" + login + "&session=" + token
std::string hitsGraphAddress(const ServiceEndpoint& endpoint, std::string_view login, std::string_view token);
// baseUrl + "/show_pages.php?mode=00&account=" + login + "&session=" + token
// ("00" on purpose: the service tells the two graphs apart by it).
std::string pagesGraphAddress(const ServiceEndpoint& endpoint, std::string_view login, std::string_view token);

}  // namespace net
