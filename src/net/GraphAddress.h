// A graph address as the picture loader reads it, and what is sent for it.
#pragma once

#include "CurlSupport.h"

#include <optional>
#include <string>
#include <string_view>

namespace net {

// "http://" (any case), the host part up to the first "/", and everything
// from that "/" on.
struct GraphAddress {
    std::string host;
    long port = 80;
    std::string objectName;  // path and query, unchanged
};

// nullopt when the address has no "http://" prefix or no "/" after the host.
// A ":" in the host part gives the port; a port that is not a number from 1
// to 65535 means 80 (0 is the default port, as for the system's HTTP functions).
std::optional<GraphAddress> parseGraphAddress(std::string_view address);

bool startsWithHttpScheme(std::string_view text);

// Where libcurl connects for the address: http, the host and the port, handed
// to it part by part, so that nothing reads the address a second time. Null
// when libcurl refuses the host as a host name (one holding "@", "?",
// spaces...).
CurlUrl connectionUrlOf(const GraphAddress& address);

// The object name as it goes into the request line: bytes that cannot stand
// there (space, controls) are percent-encoded, so that a token ending in a
// line break cannot split the request; every other byte goes out as it is.
std::string requestTargetOf(std::string_view objectName);

}  // namespace net
