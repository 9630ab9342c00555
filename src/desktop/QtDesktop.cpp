/*
 * Implements the desktop services on Qt, mainly a queue of message boxes. showMessage appends to
 * waiting_ and calls openNext, which opens the front entry only while no box is open. Each box's
 * finished handler clears openBox_, reactivates the earlier window, runs the follow-up and opens
 * the next box. endProgram empties the queue and drops the open box.
 */
#include "desktop/QtDesktop.h"

#include "DesktopLog.h"

#include "desktop/Connectivity.h"
#include "desktop/DesktopNotification.h"
#include "desktop/StopSignals.h"
#include "desktop/Timer.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QWidget>

namespace desktop {

namespace {

QMessageBox::Icon boxIconOf(MessageIcon icon)
{
    switch (icon) {
    case MessageIcon::Error:
        return QMessageBox::Critical;
    case MessageIcon::Warning:
        return QMessageBox::Warning;
    case MessageIcon::Information:
        break;
    }
    return QMessageBox::Information;
}

}  // namespace

QtDesktop::QtDesktop() = default;

QtDesktop::~QtDesktop() { closeOpenBox(); }

std::unique_ptr<Timer> QtDesktop::createTimer(std::function<void()> onTick) { return createQtTimer(std::move(onTick)); }

void QtDesktop::showMessage(const QString& text, const QString& caption, MessageIcon icon, std::function<void()> closed)
{
    if (ending_ || stopRequested())
        return;
    qCDebug(desktopLog) << "message box:" << caption;
    waiting_.push_back({text, caption, icon, std::move(closed)});
    openNext();
}

void QtDesktop::openNext()
{
    if (openBox_ || waiting_.empty() || ending_)
        return;
    Waiting next = std::move(waiting_.front());
    waiting_.pop_front();

    // The earlier window may be destroyed while the box is open; the QPointer then reads as null,
    // and nothing is reactivated.
    const QPointer<QWidget> activeBefore = QApplication::activeWindow();
    auto* box = new QMessageBox(boxIconOf(next.icon), next.caption, next.text, QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    QObject::connect(box, &QDialog::finished, box, [this, activeBefore, closed = std::move(next.closed)] {
        openBox_ = nullptr;
        if (activeBefore && activeBefore->isVisible())
            activeBefore->activateWindow();
        if (closed)
            closed();
        openNext();
    });
    // While openBox_ is set, openNext opens nothing. Only the finished handler or closeOpenBox
    // clears it.
    openBox_ = box;
    box->show();
}

void QtDesktop::closeOpenBox()
{
    if (!openBox_)
        return;
    QMessageBox* box = openBox_;
    openBox_ = nullptr;
    // With the handler gone, openNext is not called for this box and the earlier window is not
    // reactivated.
    box->disconnect();  // closed by the program: its follow-up never runs
    delete box;
}

void QtDesktop::notify(const QString& title, const QString& text) { showDesktopNotification(title, text); }

void QtDesktop::open(const QUrl& url) { QDesktopServices::openUrl(url); }

bool QtDesktop::isNetworkConnected()
{
    const bool connected = anyNetworkConnected();
    qCDebug(desktopLog) << "network connection:" << (connected ? "yes" : "none");
    return connected;
}

void QtDesktop::endProgram()
{
    // Set first, so a later showMessage or openNext opens no box.
    ending_ = true;
    waiting_.clear();
    closeOpenBox();
    QCoreApplication::exit(0);
}

}  // namespace desktop
