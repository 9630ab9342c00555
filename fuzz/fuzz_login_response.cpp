// Fuzzes what the login client makes of bytes from the network: the status
// and header lines of a response, the cookie lines libcurl files from its
// Set-Cookie headers, and the Set-Cookie2 values the client reads itself.
#include "AnswerLimits.h"
#include "CookieJar.h"
#include "ResponseHead.h"

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace {

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

void readHead(std::string_view input)
{
    net::ResponseHeadReader reader;
    while (!input.empty()) {
        const auto end = input.find('\n');
        const std::string_view line = input.substr(0, end == std::string_view::npos ? input.size() : end + 1);
        input.remove_prefix(line.size());
        if (!reader.feedLine(line))
            break;
    }
    using Verdict = net::ResponseHeadReader::Verdict;
    const std::string& status = reader.statusLine();
    check(status.size() <= net::kMaxResponseLineLength);
    check(status.find('\n') == std::string::npos);
    if (reader.verdict() == Verdict::Accepted)
        check(reader.statusCode() >= 200 && reader.statusCode() <= 299);
    if (reader.verdict() != Verdict::Pending && reader.verdict() != Verdict::LineTooLong)
        check(reader.statusCode() == net::statusCodeOf(status));
}

void fileCookies(std::string_view input, std::string_view host, std::string_view path)
{
    net::CookieJar jar;
    const std::time_t now = 1700000000;
    while (!input.empty()) {
        const auto end = input.find('\n');
        jar.absorb(input.substr(0, end), now);
        input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
    }
    const std::string header = jar.cookieHeaderValue(host, path, now);
    // Nothing from the network may break the request head it goes into.
    check(header.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos);
}

// Each line as the value of a Set-Cookie2 header the service sent.
void readSetCookie2(std::string_view input, std::string_view fromHost, std::string_view fromPath,
                    std::string_view foreignHost)
{
    net::CookieJar jar;
    const std::time_t now = 1700000000;
    std::size_t lines = 0;
    while (!input.empty()) {
        const auto end = input.find('\n');
        jar.absorbSetCookie(input.substr(0, end), fromHost, fromPath, now);
        input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
        ++lines;
    }
    check(jar.size() <= lines);
    for (const std::string_view path : {fromPath, std::string_view("/"), std::string_view("/a/b")}) {
        const std::string header = jar.cookieHeaderValue(fromHost, path, now);
        check(header.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos);
        // Whatever it says, a service can only set cookies for its own domain.
        check(jar.cookieHeaderValue(foreignHost, path, now).empty());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    readHead(input);
    fileCookies(input, "127.0.0.1", "/checklogin.php");
    fileCookies(input, "www.brovanta.com", "/");
    readSetCookie2(input, "www.brovanta.com", "/stats/checklogin.php", "example.org");
    readSetCookie2(input, "127.0.0.1", "/checklogin.php", "127.0.0.2");
    return 0;
}
