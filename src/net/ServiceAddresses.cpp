/*
 * Builds the service's addresses. The login target is a path and query only, while graph addresses
 * join the endpoint's base URL to a script path and an account-and-session query. Each login,
 * password and token is percent-encoded, so an "&" or "=" inside one cannot start a new parameter.
 */
#include "net/ServiceAddresses.h"

#include "CurlSupport.h"
#include "PercentEncoding.h"

namespace net {

namespace {

std::string accountQuery(std::string_view login, std::string_view token)
{
    return "&account=" + percentEncoded(login) + "&session=" + percentEncoded(token);
}

}  // namespace

std::string ServiceEndpoint::hostName() const
{
    const std::optional<HostAndPort> read = hostAndPortOf(baseUrl);
    if (!read)
        return {};
    // Keeps ":port" only when one was read, as in "example.org:8080"; a base URL that cannot be
    // read gives an empty name.
    return read->port.empty() ? read->host : read->host + ":" + read->port;
}

ServiceEndpoint serviceEndpointFromSetting(std::string url)
{
    // A trailing "/" in the setting would double the one every target starts with.
    while (!url.empty() && url.back() == '/')
        url.pop_back();
    return ServiceEndpoint{std::move(url)};
}

std::string loginTarget(std::string_view login, std::string_view password)
{
    return "/checklogin.php?account=" + percentEncoded(login) + "&password=" + percentEncoded(password);
}

std::string hitsGraphAddress(const ServiceEndpoint& endpoint, std::string_view login, std::string_view token)
{
    return endpoint.baseUrl + "/show_hits_vis.php?mode=0" + accountQuery(login, token);
}

std::string pagesGraphAddress(const ServiceEndpoint& endpoint, std::string_view login, std::string_view token)
{
    return endpoint.baseUrl + "/show_pages.php?mode=00" + accountQuery(login, token);
}

}  // namespace net
