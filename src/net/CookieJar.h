// The login client's in-memory cookie store. libcurl parses the Set-Cookie
// headers (the store is fed its Netscape-format lines); the Set-Cookie2
// headers libcurl leaves alone are read here under the same rules. The store
// answers which cookies go back to a host and path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace net {

class CookieJar {
public:
    // Adds or replaces (same name, domain and path) one cookie; an expired one
    // removes its namesake. Comment and malformed lines are ignored.
    void absorb(std::string_view netscapeLine, std::time_t now);
    // The same for the value of a header read as a Set-Cookie one, received
    // from requestHost (lower case, no port) for requestPath: a cookie naming
    // a Domain that requestHost is not part of, or marked Secure (this client
    // speaks plain HTTP), is refused. Returns whether it was filed (an
    // expired one, which removes its namesake, counts).
    bool absorbSetCookie(std::string_view headerValue, std::string_view requestHost, std::string_view requestPath,
                         std::time_t now);
    // "name=value; name2=value2" for the cookies whose domain and path match,
    // longest path first, then oldest first; empty when none does.
    std::string cookieHeaderValue(std::string_view host, std::string_view path, std::time_t now) const;
    std::size_t size() const { return cookies_.size(); }

private:
    struct Cookie {
        std::string domain;  // lower case, no leading "."
        bool includeSubdomains = false;
        std::string path;
        bool secure = false;
        std::int64_t expires = 0;  // seconds since the epoch, 0 for a session cookie
        std::string name;
        std::string value;
        std::uint64_t creationOrder = 0;
    };
    static bool matches(const Cookie& c, std::string_view host, std::string_view path);
    static bool isExpired(const Cookie& c, std::time_t now);
    void store(Cookie cookie, std::time_t now);

    std::vector<Cookie> cookies_;
    std::uint64_t nextCreationOrder_ = 0;
};

// Host names as cookies are matched against them: ASCII lower case.
std::string lowerCaseHost(std::string_view host);

}  // namespace net
