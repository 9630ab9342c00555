// Downloads a graph picture's bytes the way the picture loader does: a direct
// HTTP GET on a connection of its own, the status ignored, the whole body read
// into memory for the picture decoder.
#pragma once

#include "service/Protocol.h"

#include <QByteArray>

#include <memory>
#include <optional>
#include <string>

namespace platform {

// A graph address taken apart as the loader reads it: "http://" (any case),
// the host part up to the first "/", and everything from that "/" on.
struct GraphAddress {
    std::string host;
    long port = 80;
    std::string objectName;  // path and query, unchanged
};

// nullopt when the address has no "http://" prefix or no "/" after the host.
// A ":" in the host part gives the port; a port that is not a number from 1
// to 65535 means 80 (0 is the default port, as for the system's HTTP functions).
std::optional<GraphAddress> parseGraphAddress(const std::string& address);

class GraphDownloader {
public:
    // A body above this size ends the attempt: a service that streams forever
    // must not eat the memory.
    static constexpr long long kMaxBodyBytes = 32LL * 1024 * 1024;
    // Redirect hops followed before the last answer is taken as it stands.
    static constexpr int kMaxRedirects = 10;

    // Every fetch is bounded by the timeouts, the overall one covering its
    // redirect hops together, and ends early when their stop flag is raised.
    explicit GraphDownloader(service::HttpTimeouts timeouts = {});
    ~GraphDownloader();
    GraphDownloader(const GraphDownloader&) = delete;
    GraphDownloader& operator=(const GraphDownloader&) = delete;

    // nullopt: no request was made (address check failed, an address too
    // long for curl to take, the connection could not be opened, a stop was
    // requested) or the attempt was cut off (body over kMaxBodyBytes, a
    // time-out, a stop). Otherwise the body whatever the status, possibly
    // empty, or partial when the read broke.
    // Not thread-safe: one downloader serves one thread.
    std::optional<QByteArray> fetch(const std::string& address);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
