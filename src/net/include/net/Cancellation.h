// Giving up requests from another thread: the user chose Exit, the session
// ends, or new credentials make the running work pointless.
#pragma once

#include <memory>

namespace net {

// Raised once, it stays raised: a request given it that is under way ends
// within milliseconds, failing as given up (FailureKind::Cancelled), and a
// request that starts while it is raised sends nothing and fails the same
// way. For the next piece of work, make a new one.
//
// cancel() and isCancelled() may be called from any thread, at any time and
// any number of times. An object must outlive every request it is given to.
class Cancellation {
public:
    Cancellation();
    ~Cancellation();
    Cancellation(const Cancellation&) = delete;
    Cancellation& operator=(const Cancellation&) = delete;

    void cancel() noexcept;
    bool isCancelled() const noexcept;

private:
    friend class CancellationHook;
    struct State;
    const std::unique_ptr<State> state_;
};

}  // namespace net
