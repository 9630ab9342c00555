// The login client's cookie store on its own: its rules for the service's
// real host names, which the wire tests (on 127.0.0.1 only) cannot reach.
#include "CookieJar.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

using namespace net;

namespace {

// How a cookie line as libcurl reports it is matched.
struct JarCase {
    // Shown as the test's name through the generator lambda and PrintTo below.
    const char* name;
    std::string cookieLine;  // as libcurl reports it
    // The host and path of the request the jar is asked about, not those the cookie came from.
    const char* host;
    const char* path;
    // The Cookie header value expected for that request, empty when no cookie may be sent.
    const char* header;
};

void PrintTo(const JarCase& c, std::ostream* os) { *os << c.name; }

class CookieJarMatching : public ::testing::TestWithParam<JarCase> {};

// Each case files one line and asks for one request, so an empty expected header means the line
// was refused or does not apply there.
TEST_P(CookieJarMatching, SendsOnlyMatchingLiveCookies)
{
    // The clock is fixed, so the expiry cases compare against exact figures: 1699999999 is one
    // second before now and 1700000100 is one hundred seconds after it.
    constexpr std::time_t now = 1700000000;
    CookieJar jar;
    // The line uses libcurl's tab-separated cookie-file fields: domain, subdomain flag, path,
    // secure flag, expiry (0 for a session cookie), name and value.
    jar.absorb(GetParam().cookieLine, now);
    EXPECT_EQ(jar.cookieHeaderValue(GetParam().host, GetParam().path, now), GetParam().header);
}

// The cases pin the matching rules. A leading dot with TRUE reaches the domain and its subdomains,
// but not a host that only ends in the same letters. A host cookie with FALSE reaches only its own
// host, compared without case. A path matches at a slash boundary only, so "/check" does not cover
// "/checklogin.php". The expiry must be plain unsigned digits, and an expiry too large for the
// type is still taken as the future. A secure cookie is never sent, and a value holding CR LF is
// refused, so it cannot reach a header.
INSTANTIATE_TEST_SUITE_P(
    Table, CookieJarMatching,
    ::testing::Values(
        JarCase{"DomainCookieOnSubdomain", ".brovanta.com\tTRUE\t/\tFALSE\t0\tsid\t1", "www.brovanta.com",
                "/checklogin.php", "sid=1"},
        JarCase{"DomainCookieOnDomain", ".brovanta.com\tTRUE\t/\tFALSE\t0\tsid\t1", "brovanta.com", "/checklogin.php",
                "sid=1"},
        JarCase{"DomainCookieNotOnLookalike", ".brovanta.com\tTRUE\t/\tFALSE\t0\tsid\t1", "evilbrovanta.com",
                "/checklogin.php", ""},
        JarCase{"HostCookieNotOnSubdomain", "brovanta.com\tFALSE\t/\tFALSE\t0\tsid\t1", "www.brovanta.com",
                "/checklogin.php", ""},
        JarCase{"HostIgnoresCase", "WWW.Brovanta.com\tFALSE\t/\tFALSE\t0\tsid\t1", "www.BROVANTA.com",
                "/checklogin.php", "sid=1"},
        JarCase{"HttpOnlyMark", "#HttpOnly_www.brovanta.com\tFALSE\t/\tFALSE\t0\tsid\t1", "www.brovanta.com",
                "/checklogin.php", "sid=1"},
        JarCase{"PathPrefixOnlyAtASlash", "h\tFALSE\t/check\tFALSE\t0\tsid\t1", "h", "/checklogin.php", ""},
        JarCase{"PathDirectory", "h\tFALSE\t/stats/\tFALSE\t0\tsid\t1", "h", "/stats/checklogin.php", "sid=1"},
        JarCase{"Expired", "h\tFALSE\t/\tFALSE\t1699999999\tsid\t1", "h", "/", ""},
        JarCase{"NotYetExpired", "h\tFALSE\t/\tFALSE\t1700000100\tsid\t1", "h", "/", "sid=1"},
        JarCase{"FarFutureExpirySaturates", "h\tFALSE\t/\tFALSE\t99999999999999999999999\tsid\t1", "h", "/", "sid=1"},
        JarCase{"SignedExpiryRefused", "h\tFALSE\t/\tFALSE\t-5\tsid\t1", "h", "/", ""},
        JarCase{"ExpiryWithTrailingTextRefused", "h\tFALSE\t/\tFALSE\t17a\tsid\t1", "h", "/", ""},
        JarCase{"EmptyExpiryRefused", "h\tFALSE\t/\tFALSE\t\tsid\t1", "h", "/", ""},
        JarCase{"SecureNeverOverHttp", "h\tFALSE\t/\tTRUE\t0\tsid\t1", "h", "/", ""},
        JarCase{"ControlBytesRefused", "h\tFALSE\t/\tFALSE\t0\tsid\ta\r\nX: y", "h", "/", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// How a header read as a Set-Cookie one is filed, for real host names.
struct SetCookieCase {
    // The host and path of the request whose answer carried the header, which decide the default
    // domain and path.
    const char* name;
    std::string headerValue;
    const char* fromHost;
    const char* fromPath;
    // The host and path of the later request that the jar is asked about.
    const char* toHost;
    const char* toPath;
    const char* header;  // the Cookie header value sent there
};

void PrintTo(const SetCookieCase& c, std::ostream* os) { *os << c.name; }

class SetCookieFiling : public ::testing::TestWithParam<SetCookieCase> {};

// The clock is fixed as in the table above, so the Max-Age and Expires cases give one outcome on
// any run.
TEST_P(SetCookieFiling, SendsTheCookieBackOnlyWhereItApplies)
{
    constexpr std::time_t now = 1700000000;  // November 2023
    const SetCookieCase& c = GetParam();
    CookieJar jar;
    // The cookie is filed from a raw Set-Cookie value as if it came from fromHost and fromPath.
    jar.absorbSetCookie(c.headerValue, c.fromHost, c.fromPath, now);
    EXPECT_EQ(jar.cookieHeaderValue(c.toHost, c.toPath, now), c.header);
}

constexpr const char* kWww = "www.brovanta.com";
constexpr const char* kLoginPath = "/checklogin.php";

// Without a Domain attribute a cookie stays host-only. A Domain reaches siblings only when the
// sender lies within it, and a bare top-level name or a different IP address is refused. A refused
// domain files nothing at all, not even for the sender. The default path is the sender's
// directory: from "/stats/checklogin.php" it is "/stats", which covers "/stats/graph.php" but not
// "/checklogin.php". Max-Age wins over a past Expires. A Max-Age of "+5" or "1x" is ignored and
// leaves any earlier reading in force. Whitespace is trimmed from the name while the quoted value
// is kept as sent, and unknown attributes such as Version are dropped.
INSTANTIATE_TEST_SUITE_P(
    Table, SetCookieFiling,
    ::testing::Values(
        SetCookieCase{"HostOnlyOnItsHost", "sid=1", kWww, kLoginPath, kWww, kLoginPath, "sid=1"},
        SetCookieCase{"HostOnlyNotOnASubdomain", "sid=1", kWww, kLoginPath, "a.www.brovanta.com", kLoginPath, ""},
        SetCookieCase{"HostMatchedWithoutCase", "sid=1", "WWW.Brovanta.com", kLoginPath, "www.BROVANTA.com", kLoginPath,
                      "sid=1"},
        SetCookieCase{"DomainReachesSiblings", "sid=1; Domain=.brovanta.com", kWww, kLoginPath, "stats.brovanta.com",
                      kLoginPath, "sid=1"},
        SetCookieCase{"QuotedDomainAnyCaseAttribute", "sid=1; DOMAIN=\"Brovanta.com\"", kWww, kLoginPath,
                      "brovanta.com", kLoginPath, "sid=1"},
        SetCookieCase{"ForeignDomainRefused", "sid=1; Domain=example.com", kWww, kLoginPath, "example.com", kLoginPath,
                      ""},
        SetCookieCase{"ForeignDomainNotFiledForTheSender", "sid=1; Domain=example.com", kWww, kLoginPath, kWww,
                      kLoginPath, ""},
        SetCookieCase{"LookalikeDomainRefused", "sid=1; Domain=brovanta.com", "evilbrovanta.com", kLoginPath,
                      "brovanta.com", kLoginPath, ""},
        SetCookieCase{"TopLevelDomainRefused", "sid=1; Domain=com", kWww, kLoginPath, "other.com", kLoginPath, ""},
        SetCookieCase{"OtherAddressRefused", "sid=1; Domain=127.0.0.2", "127.0.0.1", kLoginPath, "127.0.0.2",
                      kLoginPath, ""},
        SetCookieCase{"DefaultPathIsTheDirectory", "sid=1", kWww, "/stats/checklogin.php", kWww, "/stats/graph.php",
                      "sid=1"},
        SetCookieCase{"DefaultPathNotOutsideIt", "sid=1", kWww, "/stats/checklogin.php", kWww, kLoginPath, ""},
        SetCookieCase{"QuotedPath", "sid=1; Path=\"/stats\"", kWww, kLoginPath, kWww, "/stats/graph.php", "sid=1"},
        SetCookieCase{"MaxAgeZeroIsExpired", "sid=1; Max-Age=0", kWww, kLoginPath, kWww, kLoginPath, ""},
        SetCookieCase{"NegativeMaxAgeIsExpired", "sid=1; Max-Age=-1", kWww, kLoginPath, kWww, kLoginPath, ""},
        SetCookieCase{"HugeNegativeMaxAgeIsExpired", "sid=1; Max-Age=-99999999999999999999", kWww, kLoginPath, kWww,
                      kLoginPath, ""},
        SetCookieCase{"HugeMaxAgeSaturates", "sid=1; Max-Age=99999999999999999999", kWww, kLoginPath, kWww, kLoginPath,
                      "sid=1"},
        SetCookieCase{"UnreadableMaxAgeIgnored", "sid=1; Max-Age=+5; Max-Age=1x", kWww, kLoginPath, kWww, kLoginPath,
                      "sid=1"},
        SetCookieCase{"UnreadableMaxAgeLeavesTheEarlierOne", "sid=1; Max-Age=0; Max-Age=soon", kWww, kLoginPath, kWww,
                      kLoginPath, ""},
        SetCookieCase{"ExpiresInThePast", "sid=1; Expires=Wed, 09 Jun 2021 10:18:14 GMT", kWww, kLoginPath, kWww,
                      kLoginPath, ""},
        SetCookieCase{"ExpiresInTheFuture", "sid=1; Expires=Wed, 09 Jun 2038 10:18:14 GMT", kWww, kLoginPath, kWww,
                      kLoginPath, "sid=1"},
        SetCookieCase{"MaxAgeBeforeExpires", "sid=1; Expires=Wed, 09 Jun 2021 10:18:14 GMT; Max-Age=100", kWww,
                      kLoginPath, kWww, kLoginPath, "sid=1"},
        SetCookieCase{"ValueKeptAsSent", "sid = \"a b\" ; Version=1", kWww, kLoginPath, kWww, kLoginPath,
                      "sid=\"a b\""},
        SetCookieCase{"NoEqualsRefused", "sid; Path=/", kWww, kLoginPath, kWww, kLoginPath, ""},
        SetCookieCase{"EmptyNameRefused", "=1", kWww, kLoginPath, kWww, kLoginPath, ""},
        SetCookieCase{"ControlBytesRefused", "sid=a\rb", kWww, kLoginPath, kWww, kLoginPath, ""},
        SetCookieCase{"OversizedRefused", "sid=" + std::string(5000, 'v'), kWww, kLoginPath, kWww, kLoginPath, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// One jar takes cookies from both sources, and a cookie with the same name, host and path
// overwrites the earlier one instead of adding another.
TEST(SetCookieFilingOrder, ACookieFromEitherHeaderReplacesItsNamesake)
{
    constexpr std::time_t now = 1700000000;
    CookieJar jar;
    // A host-only cookie from a cookie-file line with path "/".
    jar.absorb("www.brovanta.com\tFALSE\t/\tFALSE\t0\tsid\told", now);
    // With no Path attribute the default path from "/checklogin.php" is "/", so this cookie shares
    // the same path.
    jar.absorbSetCookie("other=o", kWww, kLoginPath, now);
    jar.absorbSetCookie("sid=new; Path=/", kWww, kLoginPath, now);
    // Two cookies, not three: the Set-Cookie sid replaced the file line's sid.
    EXPECT_EQ(jar.size(), 2u);
    // sid is listed ahead of other, although other was filed before the new sid.
    EXPECT_EQ(jar.cookieHeaderValue(kWww, kLoginPath, now), "sid=new; other=o");
}

}  // namespace
