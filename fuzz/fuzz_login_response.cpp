// Fuzzes what the login client makes of bytes from the network: the status
// and header lines of a response, and the cookie lines libcurl files from its
// Set-Cookie headers.
#include "service/LoginClient.h"

#include <cstddef>
#include <cstdint>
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
    service::ResponseHeadReader reader;
    while (!input.empty()) {
        const auto end = input.find('\n');
        const std::string_view line = input.substr(0, end == std::string_view::npos ? input.size() : end + 1);
        input.remove_prefix(line.size());
        if (!reader.feedLine(line))
            break;
    }
    using Verdict = service::ResponseHeadReader::Verdict;
    const std::string& status = reader.statusLine();
    check(status.size() <= service::kMaxResponseLineLength);
    check(status.find('\n') == std::string::npos);
    if (reader.verdict() == Verdict::Accepted)
        check(reader.statusCode() >= 200 && reader.statusCode() <= 299);
    if (reader.verdict() != Verdict::Pending && reader.verdict() != Verdict::LineTooLong)
        check(reader.statusCode() == service::statusCodeOf(status));
}

void fileCookies(std::string_view input, std::string_view host, std::string_view path)
{
    service::CookieJar jar;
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    readHead(input);
    fileCookies(input, "127.0.0.1", "/checklogin.php");
    fileCookies(input, "www.brovanta.com", "/");
    return 0;
}
