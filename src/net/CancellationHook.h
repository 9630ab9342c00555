// How a Cancellation reaches a request under way: the request's multi handle
// is woken out of its wait, so that it looks at the flag at once.
#pragma once

#include "net/Cancellation.h"

#include <curl/curl.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace net {

struct Cancellation::State {
    std::atomic<bool> cancelled{false};
    std::mutex mutex;             // guards waiting: cancel() must never wake a handle that is gone
    std::vector<CURLM*> waiting;  // the multi handles of the requests under way
};

// Registers a multi handle with a cancellation (none when it is null) for the
// duration of one request. Register before the first look at isCancelled():
// a cancel() that comes after that look then wakes the handle's next wait.
class CancellationHook {
public:
    CancellationHook(const Cancellation* cancellation, CURLM* multi);
    ~CancellationHook();
    CancellationHook(const CancellationHook&) = delete;
    CancellationHook& operator=(const CancellationHook&) = delete;

private:
    Cancellation::State* state_;
    CURLM* multi_;
};

bool isCancelled(const Cancellation* cancellation);

}  // namespace net
