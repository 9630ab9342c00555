// A stand-in for the desktop's side of the StatusNotifierItem protocol, as
// KDE Plasma's or Ubuntu's panel has it: the watcher that items register with
// (org.kde.StatusNotifierWatcher, with a host registered), and the calls a
// host makes to show an item and its menu. It runs on a connection of its
// own, so it can come and go while the program runs. Calls wait in a local
// event loop, so an item in the same process answers them.
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QImage>
#include <QObject>
#include <QStringList>
#include <QVariant>

namespace testing_support {

class StatusNotifierWatcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ registeredItems)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isHostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
public:
    explicit StatusNotifierWatcher(const QString& busAddress);
    ~StatusNotifierWatcher() override;

    // Takes the watcher's name on the bus, as a panel does when it starts;
    // false when the bus cannot be reached or the name is taken.
    bool appear();
    // Gives the name up and forgets every item, as when the panel ends.
    void disappear();

    QStringList registeredItems() const { return items_; }
    bool isHostRegistered() const { return true; }
    int protocolVersion() const { return 0; }

    // Lets events run until exactly `count` items are registered, at most `timeoutMs`.
    bool waitForItems(int count, int timeoutMs = 10000);

    // What a host asks of an item, named as it registered.
    QVariant itemProperty(const QString& item, const QString& name);
    QDBusMessage callItem(const QString& item, const QString& method, const QVariantList& arguments = {});
    QDBusMessage callMenu(const QString& item, const QString& method, const QVariantList& arguments = {});

    // The item's icon, from its largest picture; null when it has none.
    QImage icon(const QString& item);

    struct MenuEntry {
        int id;
        QString label;
        bool enabled;
        bool visible;
    };
    // The menu's entries in order, as the host shows them (GetLayout).
    QList<MenuEntry> menu(const QString& item);
    // A click on the entry labelled `label` (Event "clicked"); false when no
    // such entry is shown or the item refuses.
    bool clickMenuEntry(const QString& item, const QString& label);

public slots:
    void RegisterStatusNotifierItem(const QString& service, const QDBusMessage& message);
    void RegisterStatusNotifierHost(const QString& service);

signals:
    void StatusNotifierItemRegistered(const QString& service);
    void StatusNotifierItemUnregistered(const QString& service);
    void StatusNotifierHostRegistered();

private:
    QDBusConnection connection_;
    QDBusServiceWatcher itemOwners_;
    QStringList items_;
};

}  // namespace testing_support
