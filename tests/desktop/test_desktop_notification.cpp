// The desktop's notifications, as a notification service on the session bus
// receives them: a stand-in for one (the desktop's own, GNOME Shell's or
// Plasma's, answers the same calls) on the test's private bus, on a thread of
// its own as the real one is a process of its own.
#include "desktop/DesktopNotification.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QMutex>
#include <QObject>
#include <QStringList>
#include <QThread>
#include <QVariantMap>
#include <gtest/gtest.h>

namespace {

struct Received {
    QString application;
    QString icon;
    QString summary;
    QString body;
    QVariantMap hints;
};

// The slots are exported under the interface named in Q_CLASSINFO, so Notify answers the Notify
// method of the freedesktop notification interface.
class NotificationService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    explicit NotificationService(QList<Received>& received, QMutex& lock) : received_(received), lock_(lock) {}

public slots:
    uint Notify(const QString& application, uint, const QString& icon, const QString& summary, const QString& body,
                const QStringList&, const QVariantMap& hints, int)
    {
        const QMutexLocker locked(&lock_);
        received_.push_back({application, icon, summary, body, hints});
        // Ids count up from 1 with each notification received.
        return uint(received_.size());
    }

private:
    QList<Received>& received_;
    QMutex& lock_;
};

class StandInNotifications {
public:
    StandInNotifications()
    {
        // The context object lives on thread_, so the lambdas invoked on it run there.
        // BlockingQueuedConnection waits until each one has run, so service_ and registered_ are
        // set before the constructor returns.
        context_.moveToThread(&thread_);
        thread_.start();
        QMetaObject::invokeMethod(
            &context_,
            [this] {
                // service_ is made on thread_, so its Notify slot runs there and not on the test's
                // thread, which may be blocked waiting for the reply.
                QDBusConnection connection =
                    QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("stand-in"));
                service_ = new NotificationService(received_, lock_);
                // The notification service can be reached only with both the object path and the
                // well-known name, and registered_ is false if either of them fails.
                registered_ = connection.registerObject(QStringLiteral("/org/freedesktop/Notifications"), service_,
                                                        QDBusConnection::ExportAllSlots)
                    && connection.registerService(QStringLiteral("org.freedesktop.Notifications"));
            },
            Qt::BlockingQueuedConnection);
    }
    ~StandInNotifications()
    {
        QMetaObject::invokeMethod(
            &context_,
            [this] {
                // The service is deleted and its connection dropped on the thread that made them,
                // before that thread is stopped.
                delete service_;
                QDBusConnection::disconnectFromBus(QStringLiteral("stand-in"));
            },
            Qt::BlockingQueuedConnection);
        thread_.quit();
        thread_.wait();
    }

    bool registered() const { return registered_; }
    QList<Received> received()
    {
        const QMutexLocker locked(&lock_);
        return received_;
    }

private:
    QThread thread_;
    QObject context_;
    QMutex lock_;
    QList<Received> received_;
    NotificationService* service_ = nullptr;
    bool registered_ = false;
};

}  // namespace

TEST(DesktopNotification, ReachesTheDesktopsNotificationServiceWithTheInformationIcon)
{
    StandInNotifications service;
    ASSERT_TRUE(service.registered());
    desktop::showDesktopNotification(
        QStringLiteral("Brovanta"),
        QStringLiteral("The keyring is locked, so the password was kept sealed with the settings instead."));
    // Sent and answered before the call returned: an ending program loses nothing.
    const QList<Received> received = service.received();
    // Exactly one Notify call must have arrived.
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received[0].application, QStringLiteral("Brovanta"));
    EXPECT_EQ(received[0].summary, QStringLiteral("Brovanta"));
    EXPECT_EQ(received[0].icon, QStringLiteral("dialog-information"));
    EXPECT_EQ(received[0].body,
              QStringLiteral("The keyring is locked, so the password was kept sealed with the settings instead."));
    // The desktop-entry hint carries the lower-case name, while the application name keeps its
    // capital.
    EXPECT_EQ(received[0].hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("brovanta"));
}

#include "test_desktop_notification.moc"
