// The HTTP client that asks the service for a session token. One GET at a
// time, on a connection kept open between requests, with its own in-memory
// cookie store.
#pragma once

#include "net/Cancellation.h"
#include "net/RequestFailure.h"
#include "net/RequestLimits.h"
#include "net/ServiceAddresses.h"
#include "outcome/Expected.h"

#include <memory>
#include <string>

namespace net {

class LoginClient {
public:
    // Every request is bounded by the limits and ends early when their stop
    // flag is raised. Throws std::runtime_error when libcurl cannot make its
    // handles.
    explicit LoginClient(ServiceEndpoint endpoint, RequestLimits limits = {});
    ~LoginClient();
    LoginClient(const LoginClient&) = delete;
    LoginClient& operator=(const LoginClient&) = delete;

    // Sends "GET <target> HTTP/1.1" to the endpoint with the headers Host,
    // Content-Type, Accept, User-Agent and, when a stored cookie matches,
    // Cookie; target is path and query, starting with "/". Returns the body
    // bytes unchanged (empty for 204), or why there is none: a status outside
    // 200-299 or a redirect (never followed), a broken or over-long answer, a
    // time-out, a cancellation, ... (see LoginFailure). Nothing is sent when
    // the stop flag or the cancellation (none when null) is already raised,
    // or when the request is too long for libcurl to take. A request given
    // up or timed out leaves the client fit for the next one.
    // Throws std::invalid_argument for a target without "/".
    //
    // Not thread-safe: one thread at a time may use the client (it need not
    // be the one that made it); only the cancellation is for other threads.
    outcome::Expected<std::string, LoginFailure> get(const std::string& target,
                                                     const Cancellation* cancellation = nullptr);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace net
