// The tray icon as a StatusNotifierItem: the D-Bus protocol through which KDE
// Plasma, Ubuntu's desktop (its AppIndicator extension) and other panels show
// tray icons, on X11 and on Wayland alike. The item and its menu are exported
// on the session bus and registered with the desktop's watcher whenever one
// runs, again each time it comes back.
#pragma once

#include <QObject>
#include <QPoint>

#include <memory>

class QIcon;
class QMenu;

namespace desktop {

class StatusNotifierItem : public QObject {
    Q_OBJECT
public:
    // The item showing `icon` under `title`, its menu holding the actions of
    // `menu`; nullptr where the desktop has no such protocol (Windows).
    static std::unique_ptr<StatusNotifierItem> create(const QIcon& icon, const QString& title, QMenu* menu);

    // A watcher is on the session bus: a host may show the item.
    virtual bool watcherRunning() const = 0;
    // The watcher has taken the item in: it is shown.
    virtual bool isRegistered() const = 0;

signals:
    // watcherRunning() or isRegistered() changed.
    void stateChanged();
    // The host asks the program to open its own menu at this point of the
    // screen; sent from the event loop, after the host's call has been answered.
    void contextMenuRequested(const QPoint& at);

protected:
    StatusNotifierItem() = default;
};

}  // namespace desktop
