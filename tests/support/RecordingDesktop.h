// The desktop services for tests: a clock advanced by hand, message boxes
// recorded instead of shown (a hook runs inside each, as a modal loop would
// run events), addresses recorded instead of opened, and a network switch.
#pragma once

#include "desktop/Desktop.h"
#include "support/ManualTimerDriver.h"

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
    desktop::TimerDriver& timers() override { return clock; }
    void showMessage(const QString& text, const QString& caption, desktop::MessageIcon icon) override;
    void processPendingEvents() override;
    void open(const QUrl& url) override { opened.push_back(url); }
    bool isNetworkConnected() override { return networkConnected; }

    ManualTimerDriver clock;
    std::vector<ShownMessage> messages;
    std::function<void(const ShownMessage&)> whileMessageShown;
    std::vector<QUrl> opened;
    bool networkConnected = true;
};

}  // namespace testing_support
