#include "TransferWatch.h"

#include "CancellationHook.h"

#include <algorithm>
#include <climits>

namespace net {

RequestLimits atLeastOneSecond(RequestLimits limits)
{
    limits.connectSeconds = std::max(1L, limits.connectSeconds);
    limits.idleSeconds = std::max(1L, limits.idleSeconds);
    limits.totalSeconds = std::max(1L, limits.totalSeconds);
    return limits;
}

bool isStopRequested(const RequestLimits& limits)
{
    return limits.stopRequested && limits.stopRequested->load(std::memory_order_relaxed);
}

Clock::time_point deadlineFor(const RequestLimits& limits)
{
    constexpr long kLongestTotal = 365L * 24 * 60 * 60;
    return Clock::now() + std::chrono::seconds(std::clamp(limits.totalSeconds, 1L, kLongestTotal));
}

TransferWatch::TransferWatch(CURL* easy, const RequestLimits& limits) : easy_(easy), limits_(atLeastOneSecond(limits))
{
    curl_easy_setopt(easy_, CURLOPT_PREREQFUNCTION, &TransferWatch::onConnected);
    curl_easy_setopt(easy_, CURLOPT_PREREQDATA, this);
    curl_easy_setopt(easy_, CURLOPT_XFERINFOFUNCTION, &TransferWatch::onProgress);
    curl_easy_setopt(easy_, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(easy_, CURLOPT_NOPROGRESS, 0L);
}

CURLcode TransferWatch::run(CURLM* multi, Clock::time_point deadline, const Cancellation* cancellation)
{
    const CancellationHook hook(cancellation, multi);
    start(deadline, cancellation);
    if (const Cutoff why = check(); why != Cutoff::None) {
        cutOff(why);
        return CURLE_ABORTED_BY_CALLBACK;
    }
    // The results below are the ones curl_easy_perform gives in the same cases.
    const CURLMcode added = curl_multi_add_handle(multi, easy_);
    if (added != CURLM_OK)
        return added == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_FAILED_INIT;
    const CURLcode result = drive(multi);
    curl_multi_remove_handle(multi, easy_);  // ends a transfer that was cut off, closing its connection
    cancellation_ = nullptr;
    return result;
}

CURLcode TransferWatch::drive(CURLM* multi)
{
    for (;;) {
        int running = 0;
        CURLMcode code = curl_multi_perform(multi, &running);
        int queued = 0;
        while (const CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == easy_)
                return message->data.result;
        }
        if (code == CURLM_OK && running == 0)
            code = CURLM_INTERNAL_ERROR;  // ended without a word: never wait for it
        if (code == CURLM_OK) {
            if (const Cutoff why = check(); why != Cutoff::None) {
                cutOff(why);
                return CURLE_ABORTED_BY_CALLBACK;
            }
            code = curl_multi_poll(multi, nullptr, 0, waitMilliseconds(), nullptr);
        }
        if (code != CURLM_OK)
            return code == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_BAD_FUNCTION_ARGUMENT;
    }
}

void TransferWatch::start(Clock::time_point deadline, const Cancellation* cancellation)
{
    cancellation_ = cancellation;
    deadline_ = deadline;
    connected_ = false;
    bytesReceived_ = 0;
    cutoff_ = Cutoff::None;
    // Connecting may not outlast the deadline either.
    const auto secondsLeft = std::chrono::ceil<std::chrono::seconds>(deadline - Clock::now()).count();
    connectCutShort_ = secondsLeft < limits_.connectSeconds;
    const long connectSeconds =
        connectCutShort_ ? static_cast<long>(std::max<long long>(1, secondsLeft)) : limits_.connectSeconds;
    curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT, connectSeconds);
}

TransferWatch::Cutoff TransferWatch::check()
{
    if (isStopRequested(limits_))
        return Cutoff::Stopped;
    if (isCancelled(cancellation_))
        return Cutoff::Cancelled;
    const Clock::time_point now = Clock::now();
    if (now >= deadline_)
        return Cutoff::Deadline;
    if (!connected_)
        return Cutoff::None;
    // Head lines count as much as body bytes: both show that the service is there.
    curl_off_t bodyBytes = 0;
    curl_easy_getinfo(easy_, CURLINFO_SIZE_DOWNLOAD_T, &bodyBytes);
    long headBytes = 0;
    curl_easy_getinfo(easy_, CURLINFO_HEADER_SIZE, &headBytes);
    const curl_off_t received = bodyBytes + headBytes;
    if (received != bytesReceived_) {
        bytesReceived_ = received;
        lastReceived_ = now;
    } else if (now - lastReceived_ >= std::chrono::seconds(limits_.idleSeconds)) {
        return Cutoff::Idle;
    }
    return Cutoff::None;
}

// Until the next bound falls due. Only the stop flag cannot wake the wait,
// and neither can a clock: libcurl shortens the wait to its own timers (the
// connect time-out among them), and the cancellation wakes it.
int TransferWatch::waitMilliseconds() const
{
    Clock::time_point until = deadline_;
    if (connected_)
        until = std::min(until, lastReceived_ + std::chrono::seconds(limits_.idleSeconds));
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
    if (limits_.stopRequested)
        wait = std::min(wait, std::chrono::duration_cast<std::chrono::milliseconds>(kStopCheckInterval));
    return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(wait.count(), 0, INT_MAX));
}

TransferWatch::Cutoff TransferWatch::cutoffOf(CURLcode code) const
{
    if (cutoff_ != Cutoff::None)
        return cutoff_;
    // libcurl's connect time-out; its clock is not ours, so which bound it
    // stood for is known only from how it was armed.
    if (code == CURLE_OPERATION_TIMEDOUT)
        return connectCutShort_ ? Cutoff::Deadline : Cutoff::NotConnected;
    return Cutoff::None;
}

// Called once the connection is made or a kept one is taken up again, before
// the request is sent.
int TransferWatch::onConnected(void* self, char*, char*, int, int)
{
    auto* watch = static_cast<TransferWatch*>(self);
    watch->connected_ = true;
    watch->bytesReceived_ = 0;
    watch->lastReceived_ = Clock::now();
    return CURL_PREREQFUNC_OK;
}

// libcurl calls it while it works on the transfer, as well as between waits.
int TransferWatch::onProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto* watch = static_cast<TransferWatch*>(self);
    const Cutoff why = watch->check();
    return why == Cutoff::None ? 0 : watch->cutOff(why);
}

int TransferWatch::cutOff(Cutoff why)
{
    cutoff_ = why;
    return 1;  // makes libcurl end the transfer
}

}  // namespace net
