// The HTTP client that asks the service for a session token. One GET at a
// time, on a connection kept open between requests, with its own in-memory
// cookie store.
#pragma once

#include "net/RequestLimits.h"
#include "net/ServiceAddresses.h"

#include <memory>
#include <stdexcept>
#include <string>

namespace net {

// A failed login request. The message is what the user is shown, and all
// that tells the failures apart; it never contains the request's address (and
// so never the password). For a refused answer (a status outside 200-299, or
// a redirect) it is the status line as received.
class HttpError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class LoginClient {
public:
    // Every request is bounded by the limits and ends early when their stop
    // flag is raised.
    explicit LoginClient(ServiceEndpoint endpoint, RequestLimits limits = {});
    ~LoginClient();
    LoginClient(const LoginClient&) = delete;
    LoginClient& operator=(const LoginClient&) = delete;

    // Sends "GET <target> HTTP/1.1" to the endpoint with the headers Host,
    // Content-Type, Accept, User-Agent and, when a stored cookie matches,
    // Cookie; target is path and query, starting with "/". Returns the body
    // bytes unchanged (empty for 204) or throws HttpError; nothing is sent
    // when the stop flag is already raised or when the request is too long
    // for libcurl to take. Redirects are never followed.
    // Throws std::invalid_argument for a target without "/".
    std::string get(const std::string& target);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace net
