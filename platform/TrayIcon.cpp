#include "platform/TrayIcon.h"

#include "platform/Application.h"

#include <QCursor>
#include <QMenu>
#include <QWidget>

namespace platform {

TrayIcon::TrayIcon(const QIcon& icon, const QString& tip, QMenu* popupMenu, QObject* parent)
    : QObject(parent), icon_(new QSystemTrayIcon(this)), menu_(popupMenu)
{
    icon_->setIcon(icon);
    icon_->setToolTip(tip);
    // The menu is opened by hand on a right press (not set as the icon's
    // context menu) so that the program comes to the foreground first.
    connect(icon_, &QSystemTrayIcon::activated, this, &TrayIcon::activated);
    icon_->show();
}

TrayIcon::~TrayIcon()
{
    icon_->hide();
}

void TrayIcon::activated(QSystemTrayIcon::ActivationReason reason)
{
    if (reason != QSystemTrayIcon::Context)
        return;  // left clicks and double clicks do nothing
    const QPoint pressedAt = QCursor::pos();
    RunGuarded([&] { popupMenuAt(pressedAt); });
}

void TrayIcon::popupMenuAt(const QPoint& screenPos)
{
    menu_->activateWindow();
    ProcessMessages();
    menu_->popup(screenPos);
}

}  // namespace platform
