/*
 * Cancels requests from another thread. cancel() sets a shared atomic flag, then wakes each multi
 * handle that a live CancellationHook has registered, so a request waiting on the network returns
 * and sees the flag. A hook adds its handle when it is built and removes it when it is destroyed.
 */
#include "CancellationHook.h"

#include <algorithm>

namespace net {

Cancellation::Cancellation() : state_(std::make_unique<State>()) {}

Cancellation::~Cancellation() = default;

void Cancellation::cancel() noexcept
{
    // Set before the wakeups, so any handle woken below already finds the flag raised.
    state_->cancelled.store(true);
    const std::lock_guard<std::mutex> lock(state_->mutex);
    // Safe from any thread; a handle that is not waiting wakes from its next wait at once.
    for (CURLM* multi : state_->waiting)
        curl_multi_wakeup(multi);
}

bool Cancellation::isCancelled() const noexcept { return state_->cancelled.load(); }

CancellationHook::CancellationHook(const Cancellation* cancellation, CURLM* multi)
    : state_(cancellation ? cancellation->state_.get() : nullptr),
      multi_(multi)
{
    if (!state_)
        return;
    const std::lock_guard<std::mutex> lock(state_->mutex);
    state_->waiting.push_back(multi_);
}

CancellationHook::~CancellationHook()
{
    if (!state_)
        return;
    const std::lock_guard<std::mutex> lock(state_->mutex);
    const auto found = std::find(state_->waiting.begin(), state_->waiting.end(), multi_);
    if (found != state_->waiting.end())
        state_->waiting.erase(found);
}

bool isCancelled(const Cancellation* cancellation) { return cancellation && cancellation->isCancelled(); }

}  // namespace net
