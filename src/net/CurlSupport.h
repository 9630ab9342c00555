// What both HTTP clients take from libcurl in the same way: the handles, the
// setup they share, and reading an address.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <optional>
#include <string>

namespace net {

struct CurlEasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;

struct CurlMultiDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
using CurlMulti = std::unique_ptr<CURLM, CurlMultiDeleter>;

struct CurlUrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;

struct CurlSlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlSlist = std::unique_ptr<curl_slist, CurlSlistDeleter>;

// Sets libcurl up for the process, the first time only.
void initialiseCurl();

// A handle set up the way both clients talk to the service: plain http://
// only, HTTP/1.1, no signals, and a direct connection whatever the
// environment says. Null when libcurl cannot make one.
CurlEasy newServiceHandle();

// A multi handle to run a client's transfers on, and to keep its open
// connections. Null when libcurl cannot make one.
CurlMulti newMultiHandle();

// "libcurl <code> (<its text>)", for the diagnostic log.
std::string curlCodeText(CURLcode code);

// The address as libcurl reads it; null when it cannot.
CurlUrl urlOf(const std::string& url);

// The host of an address as libcurl reads it (an IPv6 address in brackets),
// and its port, empty when it names none.
struct HostAndPort {
    std::string host;
    std::string port;
};
std::optional<HostAndPort> hostAndPortOf(const std::string& url);

}  // namespace net
