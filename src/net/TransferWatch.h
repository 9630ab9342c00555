// The one rule by which both HTTP clients run and bound a transfer: a
// connect time-out, an idle time-out, an overall deadline, the stop flag of
// their RequestLimits and the caller's Cancellation.
#pragma once

#include "net/Cancellation.h"
#include "net/RequestLimits.h"

#include <curl/curl.h>

#include <chrono>

namespace net {

using Clock = std::chrono::steady_clock;

// The same limits, each at least one second (libcurl reads 0 as "no limit").
RequestLimits atLeastOneSecond(RequestLimits limits);

bool isStopRequested(const RequestLimits& limits);

// When a request that starts now must be over: totalSeconds ahead, a year at
// most so that the clock cannot overflow.
Clock::time_point deadlineFor(const RequestLimits& limits);

// The longest a transfer with a stop flag waits for the network before it
// looks at the flag again: a signal handler raises it and cannot wake the wait.
constexpr std::chrono::milliseconds kStopCheckInterval{100};

// Runs the transfers of one easy handle, one at a time, through a multi
// handle, and cuts one off at the first bound it reaches. libcurl's own
// connect time-out stops the connection attempt; the other bounds are checked
// at every turn of the wait for the network, which lasts until the next of
// them falls due at most (kStopCheckInterval with a stop flag), and in
// libcurl's progress callback. A Cancellation wakes the wait at once.
// libcurl's own low-speed check is not used: it averages over several seconds
// and lets a stalled transfer run well past the limit.
class TransferWatch {
public:
    enum class Cutoff {
        None,
        NotConnected,  // no connection within connectSeconds
        Idle,          // connected, then nothing received for idleSeconds
        Deadline,      // the deadline passed first
        Stopped,       // the stop flag was raised
        Cancelled,     // the cancellation was raised
    };

    // Installs the watch's callbacks on easy; the watch must outlive every
    // transfer made with it.
    TransferWatch(CURL* easy, const RequestLimits& limits);
    TransferWatch(const TransferWatch&) = delete;
    TransferWatch& operator=(const TransferWatch&) = delete;

    // Makes the handle's next transfer on multi, to be over by deadline, and
    // returns libcurl's result for it once it has ended (cut off, the result
    // is CURLE_ABORTED_BY_CALLBACK or the one libcurl gave). The handle is
    // back out of multi then; a connection it leaves open stays in multi's
    // cache.
    CURLcode run(CURLM* multi, Clock::time_point deadline, const Cancellation* cancellation);

    // Why the transfer that ended with code was cut off, if it was.
    Cutoff cutoffOf(CURLcode code) const;

private:
    void start(Clock::time_point deadline, const Cancellation* cancellation);
    CURLcode drive(CURLM* multi);
    // The bound the transfer has reached, if any.
    Cutoff check();
    int waitMilliseconds() const;
    static int onConnected(void* self, char*, char*, int, int);
    static int onProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
    int cutOff(Cutoff why);

    CURL* easy_;
    RequestLimits limits_;
    const Cancellation* cancellation_ = nullptr;
    Clock::time_point deadline_;
    bool connectCutShort_ = false;  // the connect time-out ends at the deadline
    bool connected_ = false;
    curl_off_t bytesReceived_ = 0;  // head and body
    Clock::time_point lastReceived_;
    Cutoff cutoff_ = Cutoff::None;
};

}  // namespace net
