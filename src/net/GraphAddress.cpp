/*
 * Splits a graph address by hand into host, port and object name, then hands libcurl only scheme,
 * host and port, part by part, and percent-encodes the object name separately for the request
 * line. parseGraphAddress checks the prefix with startsWithHttpScheme, and its result feeds both
 * connectionUrlOf and requestTargetOf.
 */
#include "GraphAddress.h"

#include "PercentEncoding.h"

#include <QByteArrayView>

#include <charconv>

namespace net {

namespace {

constexpr std::string_view kScheme = "http://";

long portFromText(std::string_view text)
{
    constexpr long kDefaultPort = 80;
    long port = 0;
    const char* end = text.data() + text.size();
    // The whole text must be a number from 1 to 65535: "8080" gives 8080, while "", "0", "99999"
    // or "80x" all give 80.
    const auto [stop, error] = std::from_chars(text.data(), end, port);
    return error == std::errc() && stop == end && port >= 1 && port <= 65535 ? port : kDefaultPort;
}

}  // namespace

bool startsWithHttpScheme(std::string_view text)
{
    return text.size() >= kScheme.size()
        && QByteArrayView(text.substr(0, kScheme.size())).compare(kScheme, Qt::CaseInsensitive) == 0;
}

std::optional<GraphAddress> parseGraphAddress(std::string_view address)
{
    if (!startsWithHttpScheme(address))
        return std::nullopt;
    const std::string_view rest = address.substr(kScheme.size());
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos)
        return std::nullopt;
    GraphAddress parsed;
    parsed.objectName = std::string(rest.substr(slash));
    const std::string_view hostPart = rest.substr(0, slash);
    // The first ":" splits the host part: "host:81/a" gives host "host" and port 81.
    const std::size_t colon = hostPart.find(':');
    parsed.host = std::string(hostPart.substr(0, colon));
    if (colon != std::string_view::npos)
        parsed.port = portFromText(hostPart.substr(colon + 1));
    return parsed;
}

CurlUrl connectionUrlOf(const GraphAddress& address)
{
    CurlUrl url(curl_url());
    if (url
        && (curl_url_set(url.get(), CURLUPART_SCHEME, "http", 0) != CURLUE_OK
            || curl_url_set(url.get(), CURLUPART_HOST, address.host.c_str(), 0) != CURLUE_OK
            || curl_url_set(url.get(), CURLUPART_PORT, std::to_string(address.port).c_str(), 0) != CURLUE_OK))
        url.reset();
    return url;
}

std::string requestTargetOf(std::string_view objectName)
{
    // Bytes 0x21 to 0x7E and from 0x80 up pass unchanged; space, controls and DEL are encoded.
    return percentEncoded(objectName, [](unsigned char byte) { return byte > 0x20 && byte != 0x7F; });
}

}  // namespace net
