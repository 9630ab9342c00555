#include "desktop/TrayIcon.h"

#include <QCoreApplication>
#include <QCursor>
#include <QMenu>
#include <QSystemTrayIcon>

namespace desktop {

TrayIcon::TrayIcon(const QIcon& icon, const QString& tip, QMenu* menu, QObject* parent)
    : QObject(parent),
      icon_(new QSystemTrayIcon(this))
{
    icon_->setIcon(icon);
    icon_->setToolTip(tip);
    // The menu is opened by hand on a right press (not set as the icon's
    // context menu) so that the program comes to the foreground first.
    connect(icon_, &QSystemTrayIcon::activated, this, [menu](QSystemTrayIcon::ActivationReason reason) {
        if (reason != QSystemTrayIcon::Context)
            return;  // left clicks and double clicks do nothing
        const QPoint pressedAt = QCursor::pos();
        menu->activateWindow();
        QCoreApplication::processEvents();
        menu->popup(pressedAt);
    });
    icon_->show();
}

TrayIcon::~TrayIcon() { icon_->hide(); }

}  // namespace desktop
