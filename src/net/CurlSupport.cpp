#include "CurlSupport.h"

#include <mutex>

namespace net {

namespace {

struct CurlStringDeleter {
    void operator()(char* text) const { curl_free(text); }
};
using CurlString = std::unique_ptr<char, CurlStringDeleter>;

std::optional<std::string> part(CURLU* url, CURLUPart which)
{
    char* value = nullptr;
    if (curl_url_get(url, which, &value, 0) != CURLUE_OK)
        return std::nullopt;
    const CurlString owned(value);
    return std::string(owned.get());
}

}  // namespace

void initialiseCurl()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

CurlEasy newServiceHandle()
{
    initialiseCurl();
    CurlEasy easy(curl_easy_init());
    if (!easy)
        return easy;
    CURL* e = easy.get();
    // The program handles the signals; libcurl must not touch them.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    // libcurl honours http_proxy and all_proxy otherwise, even for 127.0.0.1.
    curl_easy_setopt(e, CURLOPT_PROXY, "");
    curl_easy_setopt(e, CURLOPT_NOPROXY, "*");
    // A transfer given up while a host name is being resolved leaves the
    // resolver thread to finish and clean up on its own, rather than waiting
    // for it: a cancelled request must end at once.
    curl_easy_setopt(e, CURLOPT_QUICK_EXIT, 1L);
    return easy;
}

CurlMulti newMultiHandle()
{
    initialiseCurl();
    return CurlMulti(curl_multi_init());
}

std::string curlCodeText(CURLcode code)
{
    return "libcurl " + std::to_string(static_cast<int>(code)) + " (" + curl_easy_strerror(code) + ")";
}

CurlUrl urlOf(const std::string& url)
{
    CurlUrl parsed(curl_url());
    if (parsed && curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
        parsed.reset();
    return parsed;
}

std::optional<HostAndPort> hostAndPortOf(const std::string& url)
{
    const CurlUrl parsed = urlOf(url);
    if (!parsed)
        return std::nullopt;
    std::optional<std::string> host = part(parsed.get(), CURLUPART_HOST);
    if (!host)
        return std::nullopt;
    return HostAndPort{std::move(*host), part(parsed.get(), CURLUPART_PORT).value_or("")};
}

}  // namespace net
