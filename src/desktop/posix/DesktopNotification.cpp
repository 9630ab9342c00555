#include "desktop/DesktopNotification.h"

#include "DesktopLog.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

namespace desktop {

namespace {

// Long enough for a notification service that answers at all; short enough
// that an ending program is not held up noticeably.
constexpr int kAnswerWaitMs = 250;

}  // namespace

void showDesktopNotification(const QString& title, const QString& text)
{
    QDBusMessage notify = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    const QVariantMap hints{{QStringLiteral("desktop-entry"), QStringLiteral("brovanta")}};
    notify << title << 0u << QStringLiteral("dialog-information") << title << text << QStringList() << hints << -1;
    // Waited for, without an event loop: the program may end right after,
    // and a message still queued would end with it.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(notify, QDBus::Block, kAnswerWaitMs);
    if (reply.type() == QDBusMessage::ErrorMessage)
        qCWarning(desktopLog) << "no notification shown:" << reply.errorMessage();
}

}  // namespace desktop
