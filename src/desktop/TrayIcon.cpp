#include "desktop/TrayIcon.h"

#include "DesktopLog.h"
#include "StatusNotifierItem.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>
#include <qpa/qplatformnativeinterface.h>

namespace desktop {

TrayIcon::TrayIcon(const QIcon& icon, const QString& tip, QMenu* menu, QObject* parent)
    : QObject(parent),
      icon_(icon),
      tip_(tip),
      menu_(menu),
      statusNotifierItem_(StatusNotifierItem::create(icon, tip, menu))
{
    if (statusNotifierItem_) {
        connect(statusNotifierItem_.get(), &StatusNotifierItem::stateChanged, this, &TrayIcon::updateNotificationArea);
        connect(statusNotifierItem_.get(), &StatusNotifierItem::contextMenuRequested, this, &TrayIcon::openMenuAt);
    }
    updateNotificationArea();
}

TrayIcon::~TrayIcon()
{
    if (systemTrayIcon_)
        systemTrayIcon_->hide();
}

void TrayIcon::updateNotificationArea()
{
    const bool itemShown = statusNotifierItem_ && statusNotifierItem_->isRegistered();
    // Qt decides once per run, when its first tray icon is made, whether its
    // icons go over D-Bus: made while a watcher runs, it would register an
    // item of its own beside ours and never reach an X11 tray.
    if (!systemTrayIcon_ && !(statusNotifierItem_ && statusNotifierItem_->watcherRunning()))
        makeSystemTrayIcon();
    if (systemTrayIcon_)
        systemTrayIcon_->setVisible(!itemShown);
    const bool present = itemShown || (systemTrayIcon_ && QSystemTrayIcon::isSystemTrayAvailable());
    if (present != notificationAreaPresent_) {
        qCDebug(desktopLog) << "notification area:"
                            << (!present        ? "none"
                                    : itemShown ? "StatusNotifierItem host"
                                                : "tray");
        notificationAreaPresent_ = present;
        emit notificationAreaChanged(present);
    }
}

void TrayIcon::makeSystemTrayIcon()
{
    systemTrayIcon_ = new QSystemTrayIcon(icon_, this);
    systemTrayIcon_->setToolTip(tip_);
    connect(systemTrayIcon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Context)
            openMenuAt(QCursor::pos());  // left clicks and double clicks do nothing
    });
    // An X11 tray that starts or ends: the xcb platform tells (Qt itself then
    // moves its icon into the new tray).
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        connect(QGuiApplication::platformNativeInterface(), SIGNAL(systemTrayWindowChanged(QScreen*)), this,
                SLOT(updateNotificationArea()));
}

void TrayIcon::openMenuAt(const QPoint& at)
{
    // The menu is opened by hand (not set as the icon's context menu, which
    // Qt would pop up at once) so that the program comes to the foreground
    // first. It opens from a timer, without running pending events here: a
    // timer of 20 ms or more expires on Windows only when no input waits, so
    // the menu comes once the click that asked for it is through (opened
    // sooner, that click's last messages close it again).
    menu_->activateWindow();
    QTimer::singleShot(20, Qt::CoarseTimer, menu_, [menu = menu_, at] { menu->popup(at); });
}

}  // namespace desktop
