// What both HTTP clients need of libcurl besides their own settings.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace service {

inline void initialiseCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// A direct connection whatever the environment says: libcurl honours
// http_proxy and all_proxy otherwise, even for 127.0.0.1.
inline void turnProxiesOff(CURL* easy)
{
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
}

struct CurlSlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlSlist = std::unique_ptr<curl_slist, CurlSlistDeleter>;

}  // namespace service
