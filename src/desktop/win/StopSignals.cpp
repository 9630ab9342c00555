#include "desktop/StopSignals.h"

#include <QGuiApplication>
#include <QSessionManager>

#include <memory>

namespace desktop {

namespace {

std::atomic<bool> stopFlag{false};

}  // namespace

const std::atomic<bool>& stopRequested() { return stopFlag; }

// A Windows program with a window gets no console signals: ending it from
// outside is either a close request (to the window, which then hides in the
// tray) or the end of the session, which Windows asks each program about.
void catchStopSignals() {}

void whenStopRequested(std::function<void()> onStop)
{
    auto pending = std::make_shared<std::function<void()>>(std::move(onStop));
    // Qt asks the program during WM_QUERYENDSESSION. The program saves there
    // and then, as nobody cancels, Qt answers that the session may end.
    QObject::connect(
        qGuiApp, &QGuiApplication::commitDataRequest, qGuiApp,
        [pending](QSessionManager&) {
            stopFlag.store(true);
            if (*pending) {
                auto callback = std::move(*pending);
                *pending = nullptr;
                callback();
            }
        },
        Qt::DirectConnection);
}

}  // namespace desktop
