// Timers on a clock that only moves when told to: tests advance time by hand,
// so minutes of polling run in microseconds and no test depends on the real
// clock. Its timers refuse what Qt's refuse: while a tick's handler runs (for
// instance inside a message box, where a test advances the clock again), the
// same countdown does not tick again; only a countdown started afresh does.
#pragma once

#include "desktop/Timer.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace testing_support {

class ManualClock {
public:
    std::unique_ptr<desktop::Timer> createTimer(std::function<void()> onTick);

    // Moves the clock forward, firing every expiry that falls due, in order.
    // May be called again from inside a tick's handler: time passing while
    // that handler waits in a nested loop.
    void advance(std::uint64_t ms);
    std::uint64_t now() const { return now_; }

    // Makes the next start of any countdown fail as when no timer is left.
    bool exhausted = false;
    // Runs after each expiry's handler: what else the event loop would do
    // before the next tick (a test's service answering, say).
    std::function<void()> afterEachExpiry;

private:
    class ManualTimer;
    std::vector<ManualTimer*> timers_;
    std::uint64_t now_ = 0;
};

}  // namespace testing_support
