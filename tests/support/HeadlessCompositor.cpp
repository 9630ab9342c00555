/*
 * Runs a headless Weston compositor as a child process for the object's lifetime, in a private
 * temporary runtime folder, and waits until its socket appears before calling it running. Client
 * processes reach it through the environment that addTo fills in. screenshot runs
 * weston-screenshooter against it and loads the PNG it leaves behind, and pixelsOfColour counts
 * matching pixels in such an image. The destructor stops Weston, first politely, then by force.
 */
#include "support/HeadlessCompositor.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

namespace testing_support {

HeadlessCompositor::HeadlessCompositor()
{
    // Owner-only access, as Wayland expects of a runtime folder.
    QFile::setPermissions(runtime_.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
    // Removing both display variables keeps Weston from finding the caller's own display session.
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("DISPLAY"));
    weston_.setProcessEnvironment(environment);
    weston_.setProcessChannelMode(QProcess::MergedChannels);
    // Weston's merged output goes to weston.log, which log() reads back.
    weston_.setStandardOutputFile(runtime_.filePath(QStringLiteral("weston.log")));
    // --debug lets clients take screenshots; --idle-time=0 never blanks.
    weston_.start(QStringLiteral("weston"),
                  {QStringLiteral("--backend=headless-backend.so"), QStringLiteral("--use-pixman"),
                   QStringLiteral("--width=1280"), QStringLiteral("--height=1024"), QStringLiteral("--debug"),
                   QStringLiteral("--idle-time=0"), QStringLiteral("--socket=") + socketName()});
    // A start that fails within 10 s leaves running_ false.
    if (!weston_.waitForStarted(10000))
        return;
    const QString socket = runtime_.filePath(socketName());
    const QDeadlineTimer deadline(20000);
    // Polls every 20 ms for up to 20 s for the socket file, giving up early if Weston exits.
    while (!QFile::exists(socket) && !deadline.hasExpired() && weston_.state() == QProcess::Running)
        QThread::msleep(20);
    // Both the socket and a live process are required, since Weston may create the socket and then
    // exit.
    running_ = QFile::exists(socket) && weston_.state() == QProcess::Running;
}

HeadlessCompositor::~HeadlessCompositor()
{
    // Terminate first, then kill if it has not ended within 5 s.
    weston_.terminate();
    if (!weston_.waitForFinished(5000)) {
        weston_.kill();
        weston_.waitForFinished(5000);
    }
}

QString HeadlessCompositor::log() const
{
    QFile file(runtime_.filePath(QStringLiteral("weston.log")));
    // Empty when the log cannot be opened.
    return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
}

void HeadlessCompositor::addTo(QProcessEnvironment& environment) const
{
    // Points clients at this compositor's runtime folder and socket and makes Qt use Wayland,
    // dropping DISPLAY so nothing falls back to X11.
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeFolder());
    environment.insert(QStringLiteral("WAYLAND_DISPLAY"), socketName());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    environment.remove(QStringLiteral("DISPLAY"));
}

QImage HeadlessCompositor::screenshot() const
{
    // weston-screenshooter writes wayland-screenshot-<time>.png into its
    // current folder.
    QTemporaryDir shots;
    QProcess shooter;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    addTo(environment);
    shooter.setProcessEnvironment(environment);
    shooter.setWorkingDirectory(shots.path());
    shooter.start(QStringLiteral("weston-screenshooter"), {});
    // A time-out or a non-zero exit gives a null image.
    if (!shooter.waitForFinished(20000) || shooter.exitCode() != 0)
        return {};
    const QStringList files = QDir(shots.path()).entryList({QStringLiteral("*.png")}, QDir::Files);
    // The first PNG in the listing is loaded before shots is removed on return.
    return files.isEmpty() ? QImage() : QImage(shots.filePath(files.constFirst()));
}

int pixelsOfColour(const QImage& image, QRgb colour)
{
    // Converting to RGB32 lets each scan line be read as QRgb words.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    int count = 0;
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x)
            count += (line[x] & 0xffffff) == (colour & 0xffffff);
    }
    return count;
}

}  // namespace testing_support
