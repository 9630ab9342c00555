// Downloads a graph picture's bytes the way the picture loader does: a direct
// HTTP GET on a connection of its own, the status ignored, the whole body read
// into memory for the picture decoder.
#pragma once

#include "net/Cancellation.h"
#include "net/RequestFailure.h"
#include "net/RequestLimits.h"
#include "outcome/Expected.h"

#include <QByteArray>

#include <memory>
#include <string>

namespace net {

class GraphDownloader {
public:
    // Every fetch is bounded by the limits, the overall one covering its
    // redirect hops together, and ends early when their stop flag is raised.
    // Throws std::runtime_error when libcurl cannot make its handle.
    explicit GraphDownloader(RequestLimits limits = {});
    ~GraphDownloader();
    GraphDownloader(const GraphDownloader&) = delete;
    GraphDownloader& operator=(const GraphDownloader&) = delete;

    // address: "http://" (any case), the host with an optional ":port" (80
    // when it is not a number), then the path and query from the first "/".
    // Returns the body whatever the status, possibly empty, or partial when
    // the connection broke; redirects to http:// addresses are followed, ten
    // at most, and the last answer is taken as it stands.
    // Fails, with no body at all (see FailureKind), when no request could be
    // made (InvalidAddress, NotSent, HostNotFound, CouldNotConnect), when the
    // attempt was cut off (ConnectTimedOut, IdleTimedOut, DeadlineReached,
    // BodyTooLarge: over 32 MiB), when a redirect could not be followed
    // (RedirectFailed), or when it was given up (Cancelled through the
    // cancellation, none when null; Stopped by the stop flag). Nothing is
    // sent when either is raised before the start.
    //
    // Not thread-safe: one thread at a time may use the downloader (it need
    // not be the one that made it); only the cancellation is for other threads.
    outcome::Expected<QByteArray, RequestFailure> fetch(const std::string& address,
                                                        const Cancellation* cancellation = nullptr);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace net
