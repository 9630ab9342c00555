// A Wayland compositor without a screen (Weston's headless backend, drawing
// with pixman) for as long as the object lives, on a socket in a runtime
// folder of its own. It lets clients take screenshots, so a test sees what a
// user would.
#pragma once

#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

namespace testing_support {

class HeadlessCompositor {
public:
    HeadlessCompositor();
    ~HeadlessCompositor();
    HeadlessCompositor(const HeadlessCompositor&) = delete;
    HeadlessCompositor& operator=(const HeadlessCompositor&) = delete;

    // False when Weston did not come up (its log tells why).
    bool isRunning() const { return running_; }
    QString log() const;

    // What a Wayland client needs to reach it.
    QString runtimeFolder() const { return runtime_.path(); }
    QString socketName() const { return QStringLiteral("brovanta-test"); }
    void addTo(QProcessEnvironment& environment) const;

    // The whole output as shown now; null when no screenshot could be taken.
    QImage screenshot() const;

private:
    QTemporaryDir runtime_;
    QProcess weston_;
    bool running_ = false;
};

// The number of pixels of exactly `colour` in `image`.
int pixelsOfColour(const QImage& image, QRgb colour);

}  // namespace testing_support

namespace testing_support {

// The compositor a test program built on Wayland runs on.
HeadlessCompositor* programCompositor();

}  // namespace testing_support
