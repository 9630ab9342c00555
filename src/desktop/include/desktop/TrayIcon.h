// The notification-area icon: a tip, the program's icon and a popup menu that
// a right-button press opens at the press point. Left clicks and double
// clicks do nothing. Without a notification area the program runs the same.
#pragma once

#include <QIcon>
#include <QObject>

class QMenu;
class QSystemTrayIcon;

namespace desktop {

class TrayIcon : public QObject {
    Q_OBJECT
public:
    TrayIcon(const QIcon& icon, const QString& tip, QMenu* menu, QObject* parent = nullptr);
    ~TrayIcon() override;

private:
    QSystemTrayIcon* icon_;  // a child, so it goes with this object
};

}  // namespace desktop
