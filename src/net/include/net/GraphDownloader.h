// Downloads a graph picture's bytes the way the picture loader does: a direct
// HTTP GET on a connection of its own, the status ignored, the whole body read
// into memory for the picture decoder.
#pragma once

#include "net/RequestLimits.h"

#include <QByteArray>

#include <memory>
#include <optional>
#include <string>

namespace net {

class GraphDownloader {
public:
    // Every fetch is bounded by the limits, the overall one covering its
    // redirect hops together, and ends early when their stop flag is raised.
    explicit GraphDownloader(RequestLimits limits = {});
    ~GraphDownloader();
    GraphDownloader(const GraphDownloader&) = delete;
    GraphDownloader& operator=(const GraphDownloader&) = delete;

    // address: "http://" (any case), the host with an optional ":port" (80
    // when it is not a number), then the path and query from the first "/".
    // nullopt: no request was made (no such prefix or "/", an address too
    // long for libcurl to take, the connection could not be opened, a stop
    // was requested) or the attempt was cut off (body over 32 MiB, a
    // time-out, a stop). Otherwise the body whatever the status, possibly
    // empty, or partial when the read broke. Redirects to http:// addresses
    // are followed, ten at most.
    // Why a fetch failed is dropped on purpose: the program reports every
    // failed graph the same way ("Could not get data from Brovanta. Check
    // internet connection.").
    // Not thread-safe: one downloader serves one thread.
    std::optional<QByteArray> fetch(const std::string& address);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace net
