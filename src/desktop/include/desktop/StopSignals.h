// Lets the program end in order when the desktop session ends (the session
// manager asks it to save its data) or the process is asked to stop (SIGTERM,
// SIGINT, SIGHUP), instead of being cut off with its settings unsaved.
#pragma once

#include <atomic>
#include <functional>

namespace desktop {

// Catches the stop signals from now on; they are acted on once
// whenStopRequested has been called and the event loop runs. Call it first
// thing, so no signal can arrive before the program is ready for it.
void catchStopSignals();

// Raised by the first stop signal or end-of-session request, before the event
// loop hears of it: an HTTP request under way reads it and gives up, and no
// new message box opens, so the program can save and end within seconds.
const std::atomic<bool>& stopRequested();

// Calls `onStop` once, from the event loop, on the first stop signal or
// end-of-session request.
void whenStopRequested(std::function<void()> onStop);

}  // namespace desktop
