// How long a request to the service may wait before it gives up, and when it
// must stop, the same for the login client and the graph downloader. Values
// below 1 are taken as 1.
#pragma once

#include <atomic>

namespace net {

struct RequestLimits {
    // Name resolution and TCP connect together.
    long connectSeconds = 15;
    // Once connected: the request gives up when nothing at all has arrived
    // from the service for this long.
    long idleSeconds = 30;
    // From the start of the request to the end of its body, whatever arrives
    // (for a graph, all its redirect hops together): a service that trickles
    // its answer is given up here.
    long totalSeconds = 60;
    // When set and raised, a request under way gives up within a tenth of a
    // second and no new request starts. It is raised from a signal handler,
    // which cannot wake a waiting request, so the clients look at it at every
    // turn of their wait. (From a thread, net::Cancellation is immediate.)
    const std::atomic<bool>* stopRequested = nullptr;
};

}  // namespace net
