/*
 * Turns SIGTERM, SIGINT, SIGHUP and the session manager's commit-data request into one stop
 * callback run on the Qt event loop. The signal handler sets the shared flag and writes a byte to
 * a self-pipe, whose read end a socket notifier watches. catchStopSignals must run before
 * whenStopRequested, or only the session request is heard.
 */
#include "desktop/StopSignals.h"

#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace desktop {

namespace {

int signalPipe[2] = {-1, -1};
std::atomic<bool> stopFlag{false};
static_assert(std::atomic<bool>::is_always_lock_free, "raised from a signal handler");

extern "C" void onStopSignal(int)
{
    // Only async-signal-safe work here: the event loop picks the byte up.
    stopFlag.store(true, std::memory_order_relaxed);
    const char byte = 1;
    (void)!::write(signalPipe[1], &byte, 1);
}

}  // namespace

const std::atomic<bool>& stopRequested() { return stopFlag; }

void catchStopSignals()
{
    // A second call, or a failed pipe2, returns early, so handlers are never installed without a
    // pipe to write to.
    if (signalPipe[0] >= 0 || ::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART makes system calls interrupted by the signal resume instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(sig, &action, nullptr);
}

void whenStopRequested(std::function<void()> onStop)
{
    auto pending = std::make_shared<std::function<void()>>(std::move(onStop));
    // Both connections share this one slot, so whichever fires first runs the callback and the
    // other finds it empty.
    auto fireOnce = [pending] {
        stopFlag.store(true);
        if (*pending) {
            auto callback = std::move(*pending);
            *pending = nullptr;
            callback();
        }
    };

    QObject::connect(
        qGuiApp, &QGuiApplication::commitDataRequest, qGuiApp, [fireOnce](QSessionManager&) { fireOnce(); },
        Qt::DirectConnection);

    if (signalPipe[0] < 0)
        return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, qGuiApp);
    QObject::connect(notifier, &QSocketNotifier::activated, qGuiApp, [fireOnce] {
        char drain[16];
        // The pipe is non-blocking, so this stops when it is empty rather than waiting.
        while (::read(signalPipe[0], drain, sizeof drain) > 0) {
        }
        fireOnce();
    });
}

}  // namespace desktop
