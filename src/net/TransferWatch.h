// The one rule by which both HTTP clients bound a transfer: a connect
// time-out, an idle time-out, an overall deadline and the stop flag of their
// RequestLimits.
#pragma once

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

// Watches the transfers of one easy handle, one at a time, and cuts one off
// at the first bound it reaches. libcurl's own connect time-out stops the
// connection attempt; everything else is checked in its progress callback,
// which it calls at least once a second, waiting included. Its own low-speed
// check is not used: it averages over several seconds and lets a stalled
// transfer run well past the limit.
class TransferWatch {
public:
    enum class Cutoff {
        None,
        NotConnected,  // no connection within connectSeconds
        Idle,          // connected, then nothing received for idleSeconds
        Deadline,      // the deadline passed first
        Stopped,       // the stop flag was raised
    };

    // Installs the watch's callbacks on easy; the watch must outlive every
    // transfer made with it.
    TransferWatch(CURL* easy, const RequestLimits& limits);
    TransferWatch(const TransferWatch&) = delete;
    TransferWatch& operator=(const TransferWatch&) = delete;

    // Arms the bounds for the handle's next transfer, to be over by deadline.
    void start(Clock::time_point deadline);

    // Why the transfer that ended with code was cut off, if it was.
    Cutoff cutoffOf(CURLcode code) const;

private:
    static int onConnected(void* self, char*, char*, int, int);
    static int onProgress(void* self, curl_off_t, curl_off_t bodyBytes, curl_off_t, curl_off_t);
    int cutOff(Cutoff why);

    CURL* easy_;
    RequestLimits limits_;
    Clock::time_point deadline_;
    bool connectCutShort_ = false;  // the connect time-out ends at the deadline
    bool connected_ = false;
    curl_off_t bytesReceived_ = 0;  // head and body
    Clock::time_point lastReceived_;
    Cutoff cutoff_ = Cutoff::None;
};

}  // namespace net
