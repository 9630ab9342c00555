// The desktop services on a real desktop, through Qt and the operating system.
#pragma once

#include "desktop/Desktop.h"
#include "desktop/Timer.h"

namespace desktop {

class QtDesktop : public Desktop {
public:
    TimerDriver& timers() override { return timers_; }
    // Application-modal; the window that was active before is activated
    // again afterwards. Once the program is asked to stop (stopRequested())
    // no box opens any more: nobody is left to answer it.
    void showMessage(const QString& text, const QString& caption, MessageIcon icon) override;
    void processPendingEvents() override;
    void open(const QUrl& url) override;
    bool isNetworkConnected() override;

private:
    QtTimerDriver timers_;
};

}  // namespace desktop
