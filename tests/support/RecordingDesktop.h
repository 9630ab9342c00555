// The desktop services for tests: a clock advanced by hand, message boxes
// recorded instead of shown (each stays open until the test closes it, and
// only then does what follows it run), addresses recorded instead of opened,
// a network switch, and the end of the program recorded.
#pragma once

#include "desktop/Desktop.h"
#include "support/ManualClock.h"

#include <QString>
#include <QUrl>

#include <deque>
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
    void showMessage(const QString& text, const QString& caption, desktop::MessageIcon icon,
                     std::function<void()> closed) override;
    void notify(const QString& title, const QString& text) override
    {
        notifications.push_back({text, title, desktop::MessageIcon::Information});
    }
    void open(const QUrl& url) override { opened.push_back(url); }
    bool isNetworkConnected() override { return networkConnected; }
    void endProgram() override;

    // The box on screen: the first one asked for that is not closed yet.
    bool messageOpen() const { return !open_.empty(); }
    const ShownMessage& openMessage() const;
    // The user presses OK on the box on screen; what follows it runs.
    void closeMessage();

    ManualClock clock;
    std::vector<ShownMessage> messages;       // every box asked for, in order
    std::vector<ShownMessage> notifications;  // the desktop's notifications
    std::vector<QUrl> opened;
    bool networkConnected = true;
    int programEnded = 0;  // how many times the program was ended

private:
    struct Open {
        ShownMessage message;
        std::function<void()> closed;
    };
    std::deque<Open> open_;
};

}  // namespace testing_support
