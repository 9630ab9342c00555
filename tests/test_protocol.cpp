/*
 * Checks the helpers that build request addresses for the statistics service: percent-encoding of
 * typed text, the login and graph paths joined to an endpoint's base URL, an endpoint's host part,
 * the trimming of a configured endpoint, and the clamping of HTTP timeouts. Checks that share one
 * assertion are table-driven through value-parameterized suites, and each row carries a label that
 * gtest uses as the test name. The helpers are pure functions, so no test sets up any state beyond
 * its own values.
 */
#include "service/Protocol.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <ostream>

using namespace service;

namespace {

// Endpoint shared by the address tests; every expected address below starts with its base URL,
// with the path appended directly.
const ServiceEndpoint kService{"http://www.brovanta.com"};

struct EncodingCase {
    const char* name;
    std::string raw;
    std::string encoded;
};

// Lets gtest print a failing row by its label rather than by its raw bytes, which for the NUL and
// high-byte row would not print readably.
void PrintTo(const EncodingCase& c, std::ostream* os)
{
    *os << c.name;
}

class PercentEncoding : public ::testing::TestWithParam<EncodingCase> {};

TEST_P(PercentEncoding, EncodesEveryByteOutsideTheUnreservedSet)
{
    EXPECT_EQ(percentEncode(GetParam().raw), GetParam().encoded);
}

// Letters, digits and "-._~" pass through; every other byte becomes "%" and two upper-case hex
// digits, including NUL, which is why that row uses the length-taking std::string constructor so
// the raw string is not cut at its first byte.
INSTANTIATE_TEST_SUITE_P(
    Table, PercentEncoding,
    ::testing::Values(
        EncodingCase{"Empty", "", ""},
        EncodingCase{"LettersAndDigitsUnchanged", "AZaz09user1Pass", "AZaz09user1Pass"},
        EncodingCase{"UnreservedMarksUnchanged", "-._~", "-._~"},
        EncodingCase{"QueryDelimiters", "&=?#+", "%26%3D%3F%23%2B"},
        EncodingCase{"PercentSpaceBackslashSlash", "% \\/", "%25%20%5C%2F"},
        EncodingCase{"UpperCaseHex", "\x1f:", "%1F%3A"},
        EncodingCase{"LineEnd", "N/A\r\n", "N%2FA%0D%0A"},
        EncodingCase{"Utf8Bytes", "p\xC3\xA4ss", "p%C3%A4ss"},
        EncodingCase{"NulAndHighBytes", std::string("\0\x7f\x80\xff", 4), "%00%7F%80%FF"}),
    [](const auto& info) { return std::string(info.param.name); });

// Letters and digits need no encoding, so the target is the plain path with account first and
// password second.
TEST(ServiceAddresses, LoginTargetKeepsLettersAndDigitsAsTyped)
{
    EXPECT_EQ(loginTarget("Site4Owner", "s3cr3T"),
              "/checklogin.php?account=Site4Owner&password=s3cr3T");
    EXPECT_EQ(loginAddress(kService, "Site4Owner", "s3cr3T"),
              "http://www.brovanta.com/checklogin.php?account=Site4Owner&password=s3cr3T");
}

// The hits graph uses mode=0 and the pages graph mode=00; pinning both keeps either from being
// normalized into the other.
TEST(ServiceAddresses, GraphAddressesKeepTheirDifferentModes)
{
    EXPECT_EQ(hitsGraphAddress(kService, "owner", "9f8e7d"),
              "http://www.brovanta.com/show_hits_vis.php?mode=0&account=owner&session=9f8e7d");
    EXPECT_EQ(pagesGraphAddress(kService, "owner", "9f8e7d"),
              "http://www.brovanta.com/show_pages.php?mode=00&account=owner&session=9f8e7d");
}

TEST(ServiceAddresses, TypedCharactersCannotChangeTheQuery)
{
    const std::string login = "a&account=evil";
    const std::string password = "p&w#d=1+2 %41\\x";
    const std::string target = loginTarget(login, password);

    // Each delimiter is encoded ("&" as %26, "=" as %3D, "#" as %23, "+" as %2B, space as %20),
    // and "%" itself becomes %25, so the typed "%41" stays three literal characters instead of
    // being read as an escape.
    EXPECT_EQ(target, "/checklogin.php?account=a%26account%3Devil"
                      "&password=p%26w%23d%3D1%2B2%20%2541%5Cx");
    // Still exactly two parameters, nothing cut at "#", no "\" left to rewrite.
    EXPECT_EQ(std::count(target.begin(), target.end(), '&'), 1);
    // The two "=" are the ones after account and password; a third would mean a typed "=" survived
    // unencoded.
    EXPECT_EQ(std::count(target.begin(), target.end(), '='), 2);
    EXPECT_EQ(target.find_first_of("# \\+"), std::string::npos);
}

TEST(ServiceAddresses, SessionTokenIsEncodedInBothGraphAddresses)
{
    // A token with plus, slash, equals and CR LF checks that the session parameter is encoded like
    // the account, which here turns "o w" into o%20w.
    const std::string token = "ab+c/d=\r\n";
    EXPECT_EQ(hitsGraphAddress(kService, "o w", token),
              "http://www.brovanta.com/show_hits_vis.php?mode=0&account=o%20w"
              "&session=ab%2Bc%2Fd%3D%0D%0A");
    EXPECT_EQ(pagesGraphAddress(kService, "o w", token),
              "http://www.brovanta.com/show_pages.php?mode=00&account=o%20w"
              "&session=ab%2Bc%2Fd%3D%0D%0A");
}

TEST(ServiceAddresses, AddressesFollowAnEndpointWithAPort)
{
    // An explicit port stays part of the base URL and the path follows it unchanged.
    const ServiceEndpoint local{"http://127.0.0.1:8080"};
    EXPECT_EQ(loginAddress(local, "u", "p"),
              "http://127.0.0.1:8080/checklogin.php?account=u&password=p");
}

struct HostCase {
    const char* name;
    const char* baseUrl;
    const char* hostName;
};

void PrintTo(const HostCase& c, std::ostream* os)
{
    *os << c.baseUrl;
}

class EndpointHost : public ::testing::TestWithParam<HostCase> {};

TEST_P(EndpointHost, IsTheHostAsWrittenWithItsPort)
{
    // hostName keeps the port, the letter case as written and the brackets around an IPv6 address.
    EXPECT_EQ(ServiceEndpoint{GetParam().baseUrl}.hostName(), GetParam().hostName);
}

INSTANTIATE_TEST_SUITE_P(
    Table, EndpointHost,
    ::testing::Values(HostCase{"NoPort", "http://www.brovanta.com", "www.brovanta.com"},
                      HostCase{"Port", "http://127.0.0.1:8080", "127.0.0.1:8080"},
                      HostCase{"CaseKept", "http://Stats.Example.ORG:81", "Stats.Example.ORG:81"},
                      HostCase{"Ipv6", "http://[::1]:8080", "[::1]:8080"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ServiceEndpointSetting, DropsTrailingSlashesOnly)
{
    // Trailing slashes, even two of them, are removed so that appending "/checklogin.php" never
    // gives "//"; a base without one is left as it is.
    EXPECT_EQ(serviceEndpointFromSetting("http://www.brovanta.com").baseUrl, "http://www.brovanta.com");
    EXPECT_EQ(serviceEndpointFromSetting("http://127.0.0.1:18080//").baseUrl, "http://127.0.0.1:18080");
    EXPECT_EQ(serviceEndpointFromSetting("http://127.0.0.1:18080/").hostName(), "127.0.0.1:18080");
    EXPECT_EQ(defaultServiceEndpoint().baseUrl, "http://www.brovanta.com");
}

TEST(HttpTimeoutBounds, ValuesBelowOneSecondAreTakenAsOne)
{
    const std::atomic<bool> flag{false};
    // Zero and negative values all rise to 1, while the stop-flag pointer is passed through
    // untouched.
    const HttpTimeouts bounded = atLeastOneSecond(HttpTimeouts{0, -5, -1, &flag});
    EXPECT_EQ(bounded.connectSeconds, 1);
    EXPECT_EQ(bounded.idleSeconds, 1);
    EXPECT_EQ(bounded.totalSeconds, 1);
    EXPECT_EQ(bounded.stopRequested, &flag);

    // Values already at least one second are kept as given.
    const HttpTimeouts kept = atLeastOneSecond(HttpTimeouts{7, 8, 9});
    EXPECT_EQ(kept.connectSeconds, 7);
    EXPECT_EQ(kept.idleSeconds, 8);
    EXPECT_EQ(kept.totalSeconds, 9);
}

TEST(HttpTimeoutBounds, StopIsRequestedOnlyByARaisedFlag)
{
    std::atomic<bool> flag{false};
    // A default HttpTimeouts has no flag, which counts as no stop; with a flag, only its current
    // value decides.
    EXPECT_FALSE(isStopRequested(HttpTimeouts{}));
    EXPECT_FALSE(isStopRequested(HttpTimeouts{1, 1, 1, &flag}));
    flag = true;
    EXPECT_TRUE(isStopRequested(HttpTimeouts{1, 1, 1, &flag}));
}

}  // namespace
