#include "desktop/QtDesktop.h"

#include "desktop/Connectivity.h"
#include "desktop/StopSignals.h"
#include "desktop/Timer.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

namespace desktop {

std::unique_ptr<Timer> QtDesktop::createTimer(std::function<void()> onTick) { return createQtTimer(std::move(onTick)); }

void QtDesktop::showMessage(const QString& text, const QString& caption, MessageIcon icon)
{
    if (ending_ || stopRequested())
        return;
    QPointer<QWidget> activeBefore = QApplication::activeWindow();
    QMessageBox box;
    box.setWindowTitle(caption);
    box.setText(text);
    box.setIcon(icon == MessageIcon::Warning ? QMessageBox::Warning : QMessageBox::Critical);
    box.setStandardButtons(QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
    if (activeBefore && activeBefore->isVisible())
        activeBefore->activateWindow();
}

void QtDesktop::processPendingEvents() { QCoreApplication::processEvents(); }

void QtDesktop::open(const QUrl& url) { QDesktopServices::openUrl(url); }

bool QtDesktop::isNetworkConnected() { return anyNetworkConnected(); }

void QtDesktop::endProgram()
{
    ending_ = true;
    QCoreApplication::exit(0);  // every running loop of the thread returns
}

}  // namespace desktop
