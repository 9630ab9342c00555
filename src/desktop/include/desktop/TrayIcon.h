// The notification-area icon: a tip, the program's icon and a popup menu that
// a right-button press opens at the press point. Left clicks and double
// clicks do nothing. On Linux the icon goes to a StatusNotifierItem host
// (KDE Plasma, Ubuntu's desktop) whenever a watcher runs, and otherwise to an
// X11 tray; on Windows to the taskbar's notification area. Where none runs
// the icon is shown nowhere, and notificationAreaChanged says so.
#pragma once

#include <QIcon>
#include <QObject>

#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace desktop {

class StatusNotifierItem;

class TrayIcon : public QObject {
    Q_OBJECT
public:
    TrayIcon(const QIcon& icon, const QString& tip, QMenu* menu, QObject* parent = nullptr);
    ~TrayIcon() override;

    // A notification area shows the icon now.
    bool notificationAreaPresent() const { return notificationAreaPresent_; }

signals:
    void notificationAreaChanged(bool present);

private slots:
    void updateNotificationArea();

private:
    void makeSystemTrayIcon();
    void openMenuAt(const QPoint& at);

    const QIcon icon_;
    const QString tip_;
    QMenu* menu_;
    std::unique_ptr<StatusNotifierItem> statusNotifierItem_;  // none on Windows
    QSystemTrayIcon* systemTrayIcon_ = nullptr;               // a child, made when first needed
    bool notificationAreaPresent_ = false;
};

}  // namespace desktop
