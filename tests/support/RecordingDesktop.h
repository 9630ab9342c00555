// The desktop services for tests: a clock advanced by hand, message boxes
// recorded instead of shown (a hook runs inside each, as a modal loop would
// run events), addresses recorded instead of opened, a network switch, and
// the end of the program recorded.
#pragma once

#include "desktop/Desktop.h"
#include "support/ManualClock.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <vector>

namespace testing_support {

struct ShownMessage {
    QString text;
    QString caption;
    desktop::MessageIcon icon;
};

class RecordingDesktop : public desktop::Desktop {
public:
    std::unique_ptr<desktop::Timer> createTimer(std::function<void()> onTick) override
    {
        return clock.createTimer(std::move(onTick));
    }
    void showMessage(const QString& text, const QString& caption, desktop::MessageIcon icon) override;
    void processPendingEvents() override;
    void open(const QUrl& url) override { opened.push_back(url); }
    bool isNetworkConnected() override { return networkConnected; }
    void endProgram() override { ++programEnded; }

    ManualClock clock;
    std::vector<ShownMessage> messages;
    std::function<void(const ShownMessage&)> whileMessageShown;
    std::vector<QUrl> opened;
    bool networkConnected = true;
    int programEnded = 0;  // how many times the program was ended
};

}  // namespace testing_support
