// The desktop services on a real desktop, through Qt and the operating system.
#pragma once

#include "desktop/Desktop.h"

#include <QPointer>

#include <deque>

class QMessageBox;

namespace desktop {

class QtDesktop : public Desktop {
public:
    QtDesktop();
    ~QtDesktop() override;
    QtDesktop(const QtDesktop&) = delete;
    QtDesktop& operator=(const QtDesktop&) = delete;

    std::unique_ptr<Timer> createTimer(std::function<void()> onTick) override;
    // Application-modal, without a loop of its own; the window that was
    // active before is activated again afterwards. Once the program is
    // ending (endProgram(), or a stop request) no box opens any more: nobody
    // is left to answer it.
    void showMessage(const QString& text, const QString& caption, MessageIcon icon,
                     std::function<void()> closed = {}) override;
    void notify(const QString& title, const QString& text) override;
    void open(const QUrl& url) override;
    bool isNetworkConnected() override;
    void endProgram() override;

private:
    struct Waiting {
        QString text;
        QString caption;
        MessageIcon icon;
        std::function<void()> closed;
    };

    void openNext();
    void closeOpenBox();

    std::deque<Waiting> waiting_;
    QPointer<QMessageBox> openBox_;
    bool ending_ = false;
};

}  // namespace desktop
