#include "TransferWatch.h"

#include <algorithm>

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

void TransferWatch::start(Clock::time_point deadline)
{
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

int TransferWatch::onProgress(void* self, curl_off_t, curl_off_t bodyBytes, curl_off_t, curl_off_t)
{
    auto* watch = static_cast<TransferWatch*>(self);
    if (isStopRequested(watch->limits_))
        return watch->cutOff(Cutoff::Stopped);
    const Clock::time_point now = Clock::now();
    if (now >= watch->deadline_)
        return watch->cutOff(Cutoff::Deadline);
    if (!watch->connected_)
        return 0;
    // Head lines count as much as body bytes: both show that the service is there.
    long headBytes = 0;
    curl_easy_getinfo(watch->easy_, CURLINFO_HEADER_SIZE, &headBytes);
    const curl_off_t received = bodyBytes + headBytes;
    if (received != watch->bytesReceived_) {
        watch->bytesReceived_ = received;
        watch->lastReceived_ = now;
    } else if (now - watch->lastReceived_ >= std::chrono::seconds(watch->limits_.idleSeconds)) {
        return watch->cutOff(Cutoff::Idle);
    }
    return 0;
}

int TransferWatch::cutOff(Cutoff why)
{
    cutoff_ = why;
    return 1;  // makes libcurl end the transfer
}

}  // namespace net
