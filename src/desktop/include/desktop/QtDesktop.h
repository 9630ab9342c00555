// The desktop services on a real desktop, through Qt and the operating system.
#pragma once

#include "desktop/Desktop.h"

namespace desktop {

class QtDesktop : public Desktop {
public:
    std::unique_ptr<Timer> createTimer(std::function<void()> onTick) override;
    // Application-modal; the window that was active before is activated
    // again afterwards. Once the program is ending (endProgram(), or a stop
    // request) no box opens any more: nobody is left to answer it.
    void showMessage(const QString& text, const QString& caption, MessageIcon icon) override;
    void processPendingEvents() override;
    void open(const QUrl& url) override;
    bool isNetworkConnected() override;
    void endProgram() override;

private:
    bool ending_ = false;
};

}  // namespace desktop
