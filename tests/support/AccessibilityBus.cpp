/*
 * Starts AT-SPI's bus launcher on the given session bus with a runtime folder of its own, then
 * polls that session bus until org.a11y.Bus is registered and records this as the flag isUp
 * reports. The constructor returns early, leaving isUp false, when the address is empty, the
 * temporary folder is invalid or the launcher does not start within 10 seconds. The destructor
 * stops the launcher.
 */
#include "support/AccessibilityBus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QThread>

namespace testing_support {

AccessibilityBus::AccessibilityBus(const QString& sessionBusAddress)
{
    if (sessionBusAddress.isEmpty() || !runtimeFolder_.isValid())
        return;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), sessionBusAddress);
    environment.remove(QStringLiteral("DISPLAY"));  // the address goes on the session bus alone
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeFolder_.path());
    launcher_.setProcessEnvironment(environment);
    launcher_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    launcher_.start(QStringLiteral("/usr/libexec/at-spi-bus-launcher"), {QStringLiteral("--launch-immediately")});
    if (!launcher_.waitForStarted(10000))
        return;
    const QString connectionName = QStringLiteral("accessibility-bus-probe");
    {
        // A named connection of its own. It is scoped so this handle is gone before
        // disconnectFromBus drops the name.
        QDBusConnection session = QDBusConnection::connectToBus(sessionBusAddress, connectionName);
        const QDeadlineTimer deadline(10000);
        // Polls every 20 ms. It stops with isUp still false if the connection drops, 10 seconds
        // pass or the launcher exits first.
        while (session.isConnected() && !deadline.hasExpired() && launcher_.state() == QProcess::Running) {
            if (session.interface()->isServiceRegistered(QStringLiteral("org.a11y.Bus"))) {
                up_ = true;
                break;
            }
            QThread::msleep(20);
        }
    }
    QDBusConnection::disconnectFromBus(connectionName);
}

AccessibilityBus::~AccessibilityBus()
{
    // The launcher ends the accessibility bus it started, and AT-SPI's
    // registry ends with the bus.
    launcher_.terminate();
    // Waits at most 5 seconds; the destructor does not check whether the launcher ended.
    launcher_.waitForFinished(5000);
}

}  // namespace testing_support
