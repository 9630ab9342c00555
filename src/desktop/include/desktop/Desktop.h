// The desktop services the program's rules use, behind one interface so the
// rules can run without a desktop: the Qt one below on a real desktop, a
// recording one in tests. None of them waits for the user.
#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

namespace desktop {

class Timer;

enum class MessageIcon { Error, Warning, Information };

class Desktop {
public:
    virtual ~Desktop() = default;

    // A timer, disabled, that calls `onTick` from the event loop.
    virtual std::unique_ptr<Timer> createTimer(std::function<void()> onTick) = 0;

    // The application's message box with one OK button, modal to every
    // window of the program; returns at once. Boxes open one at a time, in
    // the order asked for, and `closed` runs from the event loop once the
    // user has closed the box. Once the program is ending no box opens, the
    // open one is closed, and `closed` never runs.
    virtual void showMessage(const QString& text, const QString& caption, MessageIcon icon,
                             std::function<void()> closed = {}) = 0;

    // Tells the user something that needs no answer without a window of the
    // program's: a notification of the desktop's, with the information icon,
    // which stays when the program ends. Holds the program up a moment at
    // most; where the desktop shows none, nothing is shown.
    virtual void notify(const QString& title, const QString& text) = 0;

    // Opens a document or an address with the user's default handler; the
    // outcome is not reported.
    virtual void open(const QUrl& url) = 0;

    // True when the computer has a network connection of any kind; nothing
    // is sent over the network.
    virtual bool isNetworkConnected() = 0;

    // Ends the program: the event loop returns, and no message box is left.
    virtual void endProgram() = 0;
};

}  // namespace desktop
