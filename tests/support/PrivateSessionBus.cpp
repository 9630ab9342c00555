/*
 * Starts a D-Bus daemon of its own, listening in a temporary folder, and keeps the address it
 * prints; the destructor stops it. The constructor writes a session-bus configuration, starts
 * dbus-daemon on it and reads the first line of its standard output as the address. Each step that
 * fails returns early and leaves the address empty.
 */
#include "support/PrivateSessionBus.h"

#include <QFile>

namespace testing_support {

PrivateSessionBus::PrivateSessionBus()
{
    // No service folders: a name nobody owns stays unowned.
    const QString config = folder_.filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    // When the configuration cannot be written, no daemon is started and address() stays empty.
    if (!file.open(QIODevice::WriteOnly))
        return;
    // %1 becomes the temporary folder, so the socket lives and dies with it; the policy lets any
    // client own any name and eavesdrop, which a bus monitor needs.
    file.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                              " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                              "<busconfig><type>session</type><listen>unix:dir=%1</listen><auth>EXTERNAL</auth>\n"
                              "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                              "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
                   .arg(folder_.path())
                   .toUtf8());
    file.close();
    // --nofork keeps the daemon as this QProcess's own child, so terminate() reaches it;
    // --print-address=1 writes the address to file descriptor 1, standard output.
    daemon_.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                   QStringLiteral("--print-address=1")});
    if (!daemon_.waitForStarted(10000))
        return;
    // Waits for a whole line, up to 10 s for each read; if none comes, readLine gives nothing and
    // the address stays empty.
    while (!daemon_.canReadLine() && daemon_.waitForReadyRead(10000)) {
    }
    address_ = QString::fromUtf8(daemon_.readLine().trimmed());
}

PrivateSessionBus::~PrivateSessionBus()
{
    daemon_.terminate();
    daemon_.waitForFinished(5000);
}

}  // namespace testing_support
