/*
 * Pins down how service addresses are built. loginTarget gives a relative login path, while
 * hitsGraphAddress and pagesGraphAddress put a page and query after the endpoint's baseUrl. Every
 * account, password and session value is percent-encoded with upper-case hex, and only letters,
 * digits and -._~ stay as typed. ServiceEndpoint::hostName is checked to be the authority after
 * the scheme with its case and port kept, and serviceEndpointFromSetting to strip trailing
 * slashes. The table-driven cases run as gtest parameterised suites named by each row's name
 * field.
 */
#include "net/ServiceAddresses.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

using namespace net;

namespace {

// An endpoint with no port or path, so each expected address is baseUrl followed by the page.
const ServiceEndpoint kService{"http://www.brovanta.com"};

// One row of the encoding table: raw is the typed value, encoded what must appear in the query.
struct EncodingCase {
    const char* name;
    std::string raw;
    std::string encoded;
};

// Lets gtest show a failing row by its name rather than by its raw bytes.
void PrintTo(const EncodingCase& c, std::ostream* os) { *os << c.name; }

class PercentEncoding : public ::testing::TestWithParam<EncodingCase> {};

// The same encoding for the login, the password and the session token.
TEST_P(PercentEncoding, EncodesEveryByteOutsideTheUnreservedSet)
{
    const std::string& raw = GetParam().raw;
    const std::string& encoded = GetParam().encoded;
    // The same raw value fills both parameters, so one row checks the encoding of both fields.
    EXPECT_EQ(loginTarget(raw, raw), "/checklogin.php?account=" + encoded + "&password=" + encoded);
    EXPECT_EQ(hitsGraphAddress(kService, raw, raw),
              kService.baseUrl + "/show_hits_vis.php?mode=0&account=" + encoded + "&session=" + encoded);
}

// The last lambda makes each row's name the test's suffix, so names must stay unique and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Table, PercentEncoding,
    ::testing::Values(EncodingCase{"Empty", "", ""},
                      EncodingCase{"LettersAndDigitsUnchanged", "AZaz09user1Pass", "AZaz09user1Pass"},
                      EncodingCase{"UnreservedMarksUnchanged", "-._~", "-._~"},
                      EncodingCase{"QueryDelimiters", "&=?#+", "%26%3D%3F%23%2B"},
                      EncodingCase{"PercentSpaceBackslashSlash", "% \\/", "%25%20%5C%2F"},
                      EncodingCase{"UpperCaseHex", "\x1f:", "%1F%3A"},
                      EncodingCase{"LineEnd", "N/A\r\n", "N%2FA%0D%0A"},
                      EncodingCase{"Utf8Bytes", "p\xC3\xA4ss", "p%C3%A4ss"},
                      EncodingCase{"NulAndHighBytes", std::string("\0\x7f\x80\xff", 4), "%00%7F%80%FF"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ServiceAddresses, LoginTargetKeepsLettersAndDigitsAsTyped)
{
    EXPECT_EQ(loginTarget("Site4Owner", "s3cr3T"), "/checklogin.php?account=Site4Owner&password=s3cr3T");
}

// The hits page takes mode=0 and the pages page mode=00; both are kept exactly as written.
TEST(ServiceAddresses, GraphAddressesKeepTheirDifferentModes)
{
    EXPECT_EQ(hitsGraphAddress(kService, "owner", "9f8e7d"),
              "http://www.brovanta.com/show_hits_vis.php?mode=0&account=owner&session=9f8e7d");
    EXPECT_EQ(pagesGraphAddress(kService, "owner", "9f8e7d"),
              "http://www.brovanta.com/show_pages.php?mode=00&account=owner&session=9f8e7d");
}

TEST(ServiceAddresses, TypedCharactersCannotChangeTheQuery)
{
    // The login tries to add a second account parameter, and encoding its & and = keeps it inside
    // the account value.
    const std::string login = "a&account=evil";
    const std::string password = "p&w#d=1+2 %41\\x";
    const std::string target = loginTarget(login, password);

    EXPECT_EQ(target,
              "/checklogin.php?account=a%26account%3Devil"
              "&password=p%26w%23d%3D1%2B2%20%2541%5Cx");
    // Still exactly two parameters, nothing cut at "#", no "\" left to rewrite.
    EXPECT_EQ(std::count(target.begin(), target.end(), '&'), 1);
    // Only the '=' after account and after password remain, since every typed '=' became %3D.
    EXPECT_EQ(std::count(target.begin(), target.end(), '='), 2);
    // Space, backslash, '+' and '#' are all gone, turned into %20, %5C, %2B and %23.
    EXPECT_EQ(target.find_first_of("# \\+"), std::string::npos);
}

TEST(ServiceAddresses, SessionTokenIsEncodedInBothGraphAddresses)
{
    // A token with '+', '/', '=' and CR LF, each of which must become an escape in both addresses.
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
    // The port stays part of baseUrl and so of every address built from it.
    const ServiceEndpoint local{"http://127.0.0.1:8080"};
    EXPECT_EQ(hitsGraphAddress(local, "u", "t"), "http://127.0.0.1:8080/show_hits_vis.php?mode=0&account=u&session=t");
    EXPECT_EQ(pagesGraphAddress(local, "u", "t"), "http://127.0.0.1:8080/show_pages.php?mode=00&account=u&session=t");
}

struct HostCase {
    const char* name;
    const char* baseUrl;
    const char* hostName;
};

void PrintTo(const HostCase& c, std::ostream* os) { *os << c.baseUrl; }

class EndpointHost : public ::testing::TestWithParam<HostCase> {};

TEST_P(EndpointHost, IsTheHostAsWrittenWithItsPort)
{
    EXPECT_EQ(ServiceEndpoint{GetParam().baseUrl}.hostName(), GetParam().hostName);
}

// Case and port are kept, the scheme matches in any case, and a value without a scheme gives an
// empty host.
INSTANTIATE_TEST_SUITE_P(Table, EndpointHost,
                         ::testing::Values(HostCase{"NoPort", "http://www.brovanta.com", "www.brovanta.com"},
                                           HostCase{"Port", "http://127.0.0.1:8080", "127.0.0.1:8080"},
                                           HostCase{"CaseKept", "http://Stats.Example.ORG:81", "Stats.Example.ORG:81"},
                                           HostCase{"Ipv6", "http://[::1]:8080", "[::1]:8080"},
                                           HostCase{"CapitalScheme", "HTTP://www.brovanta.com", "www.brovanta.com"},
                                           HostCase{"NotAnAddress", "www.brovanta.com", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ServiceEndpointSetting, DropsTrailingSlashesOnly)
{
    EXPECT_EQ(serviceEndpointFromSetting("http://www.brovanta.com").baseUrl, "http://www.brovanta.com");
    // Both trailing slashes go, so a page path starting with '/' adds no double slash.
    EXPECT_EQ(serviceEndpointFromSetting("http://127.0.0.1:18080//").baseUrl, "http://127.0.0.1:18080");
    EXPECT_EQ(serviceEndpointFromSetting("http://127.0.0.1:18080/").hostName(), "127.0.0.1:18080");
}

}  // namespace
