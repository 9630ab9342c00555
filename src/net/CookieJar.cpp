/*
 * Keeps a client's cookies in memory and picks which to send back. absorb() reads one line of the
 * Netscape cookie-file layout, and absorbSetCookie() parses one Set-Cookie header value against
 * the requesting host and path. Both end in store(), which replaces a cookie of the same name,
 * domain and path in place and sweeps out expired ones. cookieHeaderValue() then builds the Cookie
 * header, longest path first.
 */
#include "CookieJar.h"

#include <QByteArray>
#include <QByteArrayView>
#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>

namespace net {

namespace {

constexpr auto kLatest = std::numeric_limits<std::int64_t>::max();
constexpr auto kEarliest = std::numeric_limits<std::int64_t>::min();

bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view trimmed(std::string_view text)
{
    // Only spaces and tabs are trimmed; an all-blank text gives an empty view.
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Set-Cookie2 writes its attribute values as quoted strings.
std::string_view unquoted(std::string_view text)
{
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        return text.substr(1, text.size() - 2);
    return text;
}

bool hasControlBytes(std::string_view text)
{
    return std::any_of(text.begin(), text.end(), [](char ch) {
        // Bytes below 0x20 and DEL count; bytes above 0x7F pass, so UTF-8 text is kept.
        const auto c = static_cast<unsigned char>(ch);
        return c < 0x20 || c == 0x7F;
    });
}

// Whole seconds written in digits, with a leading "-" when signed; values
// beyond the range saturate (far-future cookies).
std::optional<std::int64_t> wholeSeconds(std::string_view text, bool signAllowed)
{
    // The '-' is skipped only to check for a digit after it, and from_chars reads the sign itself:
    // "-5" with signs allowed gives -5, while "+5", "" or "-" give nothing.
    const std::size_t firstDigit = signAllowed && !text.empty() && text.front() == '-' ? 1 : 0;
    if (text.size() <= firstDigit || !isDigit(text[firstDigit]))
        return std::nullopt;
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // Trailing text such as "10s" rejects the whole value; on overflow from_chars still passes
    // every digit, so this check comes before the range check.
    if (stop != end)
        return std::nullopt;
    if (error == std::errc::result_out_of_range)
        return firstDigit ? kEarliest : kLatest;
    return value;
}

// Numeric hosts take no Domain attribute but their own.
bool isIpAddress(std::string_view host)
{
    return host.find(':') != std::string_view::npos
        || std::all_of(host.begin(), host.end(), [](char c) { return isDigit(c) || c == '.'; });
}

bool domainCovers(std::string_view domain, std::string_view host)
{
    return host == domain
        || (host.size() > domain.size() && host.substr(host.size() - domain.size()) == domain
            && host[host.size() - domain.size() - 1] == '.');
}

// Where a cookie that names no Path applies: the request path up to its last "/".
std::string defaultCookiePath(std::string_view requestPath)
{
    // Example: "/stats/graph.png" gives "/stats"; "/graph.png", an empty path or one not starting
    // with '/' give "/".
    const auto lastSlash = requestPath.rfind('/');
    if (requestPath.empty() || requestPath.front() != '/' || lastSlash == 0)
        return "/";
    return std::string(requestPath.substr(0, lastSlash));
}

bool pathMatches(std::string_view cookiePath, std::string_view requestPath)
{
    if (requestPath == cookiePath)
        return true;
    // Equal texts returned above, so a request path that passes the prefix test is longer and the
    // index is in range: "/stats" matches "/stats/x" but not "/statsx".
    return requestPath.substr(0, cookiePath.size()) == cookiePath
        && (cookiePath.back() == '/' || requestPath[cookiePath.size()] == '/');
}

}  // namespace

std::string lowerCaseHost(std::string_view host) { return QByteArrayView(host).toByteArray().toLower().toStdString(); }

void CookieJar::absorb(std::string_view line, std::time_t now)
{
    // Lines marked HttpOnly are still taken, without the mark; any other line starting with '#' is
    // a comment.
    constexpr std::string_view kHttpOnlyMark = "#HttpOnly_";
    if (line.substr(0, kHttpOnlyMark.size()) == kHttpOnlyMark)
        line.remove_prefix(kHttpOnlyMark.size());
    else if (!line.empty() && line.front() == '#')
        return;

    // domain, subdomains flag, path, secure flag, expiry, name; the value is the rest.
    std::string_view fields[6];
    // Six tab-ended fields must come before the value, or the line is skipped. Example:
    // ".example.com TRUE / FALSE 0 sid abc", tab-separated, gives domain example.com with
    // subdomains, path "/", no expiry and sid=abc.
    for (auto& field : fields) {
        const auto tab = line.find('\t');
        if (tab == std::string_view::npos)
            return;
        field = line.substr(0, tab);
        line.remove_prefix(tab + 1);
    }
    Cookie cookie;
    std::string_view domain = fields[0];
    if (!domain.empty() && domain.front() == '.')
        domain.remove_prefix(1);
    cookie.domain = lowerCaseHost(domain);
    cookie.includeSubdomains = fields[1] == "TRUE";
    cookie.path = std::string(fields[2]);
    cookie.secure = fields[3] == "TRUE";
    cookie.name = std::string(fields[5]);
    cookie.value = std::string(line);
    // Unsigned only: a negative or unreadable expiry drops the line, and 0 means a session cookie.
    const std::optional<std::int64_t> expires = wholeSeconds(fields[4], false);
    if (cookie.domain.empty() || cookie.name.empty() || cookie.path.empty() || cookie.path.front() != '/'
        || hasControlBytes(cookie.domain) || hasControlBytes(cookie.name) || hasControlBytes(cookie.value) || !expires)
        return;
    cookie.expires = *expires;
    store(std::move(cookie), now);
}

// True when the header yielded a cookie, even one already expired, which store() then uses to
// delete its namesake.
bool CookieJar::absorbSetCookie(std::string_view headerValue, std::string_view requestHost,
                                std::string_view requestPath, std::time_t now)
{
    // A cookie libcurl would refuse as too big is refused here too.
    constexpr std::size_t kMaxNameAndValue = 4096;

    std::string_view rest = headerValue;
    // Returns the text up to the next ';'; after the last part the rest is empty. The first part
    // is the name=value pair.
    const auto nextPart = [&rest] {
        const auto semicolon = rest.find(';');
        const std::string_view part = rest.substr(0, semicolon);
        rest = semicolon == std::string_view::npos ? std::string_view() : rest.substr(semicolon + 1);
        return part;
    };
    const std::string_view pair = nextPart();
    const auto equals = pair.find('=');
    if (equals == std::string_view::npos)
        return false;

    Cookie cookie;
    cookie.name = std::string(trimmed(pair.substr(0, equals)));
    cookie.value = std::string(trimmed(pair.substr(equals + 1)));
    cookie.domain = lowerCaseHost(requestHost);
    std::optional<std::int64_t> maxAge;
    std::string_view expiresText;
    std::string_view domainText;
    std::string_view pathText;
    while (!rest.empty()) {
        const std::string_view attribute = nextPart();
        const auto eq = attribute.find('=');
        // Attribute names ignore case; a later Domain, Path or Expires replaces an earlier one,
        // and one without '=' has an empty value, which counts as absent.
        const std::string_view name = trimmed(attribute.substr(0, eq));
        const std::string_view value =
            eq == std::string_view::npos ? std::string_view() : unquoted(trimmed(attribute.substr(eq + 1)));
        const auto is = [name](std::string_view attributeName) {
            return QByteArrayView(name).compare(attributeName, Qt::CaseInsensitive) == 0;
        };
        if (is("Domain")) {
            domainText = value;
        } else if (is("Path")) {
            pathText = value;
        } else if (is("Max-Age")) {
            // One that cannot be read leaves an earlier one standing.
            if (const auto seconds = wholeSeconds(value, true))
                maxAge = seconds;
        } else if (is("Expires")) {
            expiresText = value;
        } else if (is("Secure")) {
            return false;  // set over plain HTTP, it could never be sent back
        }
    }

    // The size limit counts name and value together: a 10-byte name with a 4087-byte value is
    // refused.
    if (cookie.name.empty() || cookie.domain.empty() || cookie.name.size() + cookie.value.size() > kMaxNameAndValue
        || hasControlBytes(cookie.name) || hasControlBytes(cookie.value) || hasControlBytes(cookie.domain))
        return false;

    if (!domainText.empty()) {
        if (domainText.front() == '.')
            domainText.remove_prefix(1);
        const std::string domain = lowerCaseHost(domainText);
        // For a numeric request host the Domain must name that same address.
        if (isIpAddress(cookie.domain)) {
            if (domain != cookie.domain)
                return false;
        } else {
            // "com" or "example.": no cookie for a whole top-level domain.
            if (domain.find('.') == std::string::npos || domain.back() == '.' || !domainCovers(domain, cookie.domain))
                return false;
            cookie.domain = domain;
            cookie.includeSubdomains = true;
        }
    }

    // A missing Path, or one not starting with '/', falls back to the request's directory.
    cookie.path = !pathText.empty() && pathText.front() == '/' ? std::string(pathText) : defaultCookiePath(requestPath);
    if (hasControlBytes(cookie.path))
        return false;

    // Max-Age takes precedence over Expires wherever each appears. Example: now 1000 and Max-Age
    // 60 give 1060; Max-Age 0 gives 1, which is past, so the cookie is deleted. The comparison
    // keeps start plus Max-Age from overflowing.
    if (maxAge) {
        const auto start = static_cast<std::int64_t>(now);
        // Long past for 0 or less (how a service deletes a cookie), saturated far ahead.
        cookie.expires = *maxAge <= 0 ? 1 : (*maxAge > kLatest - start ? kLatest : start + *maxAge);
    } else if (!expiresText.empty()) {
        const std::string date(expiresText);
        const std::time_t expires = curl_getdate(date.c_str(), nullptr);
        // A date that cannot be read leaves a session cookie; the epoch itself is past.
        if (expires == 0)
            cookie.expires = 1;
        else if (expires > 0)
            cookie.expires = expires;
    }
    store(std::move(cookie), now);
    return true;
}

void CookieJar::store(Cookie cookie, std::time_t now)
{
    // Same name, domain and path make the same cookie; an expired newcomer replaces its namesake
    // and is then swept away with it.
    const auto same = std::find_if(cookies_.begin(), cookies_.end(), [&](const Cookie& c) {
        return c.name == cookie.name && c.domain == cookie.domain && c.path == cookie.path;
    });
    if (same != cookies_.end()) {
        cookie.creationOrder = same->creationOrder;  // a replaced cookie keeps its place
        *same = std::move(cookie);
    } else {
        cookie.creationOrder = nextCreationOrder_++;
        cookies_.push_back(std::move(cookie));
    }
    // An expired cookie is how a service deletes one; drop any that ran out.
    cookies_.erase(
        std::remove_if(cookies_.begin(), cookies_.end(), [now](const Cookie& c) { return isExpired(c, now); }),
        cookies_.end());
}

bool CookieJar::isExpired(const Cookie& c, std::time_t now)
{
    // Expiry 0 marks a session cookie, never expired here; any other value is seconds since the
    // epoch, expired at or before now.
    return c.expires != 0 && c.expires <= static_cast<std::int64_t>(now);
}

bool CookieJar::matches(const Cookie& c, std::string_view host, std::string_view path)
{
    // A subdomain cookie for example.com goes to example.com itself and to a.example.com; a
    // host-only one needs the exact host.
    const bool domainMatches = host == c.domain || (c.includeSubdomains && domainCovers(c.domain, host));
    // Secure cookies never travel over the plain HTTP this client speaks.
    return domainMatches && !c.secure && pathMatches(c.path, path);
}

std::string CookieJar::cookieHeaderValue(std::string_view host, std::string_view path, std::time_t now) const
{
    const std::string lowerHost = lowerCaseHost(host);
    const std::string_view requestPath = path.empty() ? std::string_view("/") : path;
    std::vector<const Cookie*> chosen;
    for (const Cookie& c : cookies_) {
        // Expired cookies are skipped here too, because the sweep in store() runs only when a
        // cookie arrives.
        if (!isExpired(c, now) && matches(c, lowerHost, requestPath))
            chosen.push_back(&c);
    }
    // Longer paths first, ties by creation order. Example: a=1 at "/" stored before b=2 at
    // "/stats" gives "b=2; a=1" for "/stats/x".
    std::sort(chosen.begin(), chosen.end(), [](const Cookie* a, const Cookie* b) {
        if (a->path.size() != b->path.size())
            return a->path.size() > b->path.size();
        return a->creationOrder < b->creationOrder;
    });
    std::string header;
    for (const Cookie* c : chosen) {
        if (!header.empty())
            header += "; ";
        header += c->name + "=" + c->value;
    }
    return header;
}

}  // namespace net
