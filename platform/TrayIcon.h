// The notification-area icon: a tip, the program's icon and a popup menu that
// a right-button press opens at the press point. Left clicks and double
// clicks do nothing. Without a notification area the program runs the same.
#pragma once

#include <QIcon>
#include <QObject>
#include <QSystemTrayIcon>

class QMenu;

namespace platform {

class TrayIcon : public QObject {
    Q_OBJECT
public:
    TrayIcon(const QIcon& icon, const QString& tip, QMenu* popupMenu, QObject* parent = nullptr);
    ~TrayIcon() override;

    // Opens the menu with its top-left corner at `screenPos`, as a right press does.
    void popupMenuAt(const QPoint& screenPos);
    QString Hint() const { return icon_->toolTip(); }

private:
    void activated(QSystemTrayIcon::ActivationReason reason);

    QSystemTrayIcon* icon_;  // a child, so it goes with this object
    QMenu* menu_;
};

}  // namespace platform
