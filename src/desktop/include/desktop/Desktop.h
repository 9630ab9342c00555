// The desktop services the program's rules use, behind one interface so the
// rules can run without a desktop: the Qt one below on a real desktop, a
// recording one in tests.
#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

namespace desktop {

class Timer;

enum class MessageIcon { Error, Warning };

class Desktop {
public:
    virtual ~Desktop() = default;

    // A timer, disabled, that calls `onTick` from the event loop.
    virtual std::unique_ptr<Timer> createTimer(std::function<void()> onTick) = 0;

    // The application's modal message box with one OK button; returns once it
    // is closed. Timer ticks are still delivered meanwhile.
    virtual void showMessage(const QString& text, const QString& caption, MessageIcon icon) = 0;

    // Lets the pending window events run once.
    virtual void processPendingEvents() = 0;

    // Opens a document or an address with the user's default handler; the
    // outcome is not reported.
    virtual void open(const QUrl& url) = 0;

    // True when the computer has a network connection of any kind; nothing
    // is sent over the network.
    virtual bool isNetworkConnected() = 0;

    // Ends the program: every event loop returns, a message box's included,
    // and no further box opens.
    virtual void endProgram() = 0;
};

}  // namespace desktop
