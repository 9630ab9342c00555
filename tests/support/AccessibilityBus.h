// The accessibility bus of a desktop session, as screen readers reach
// programs through it: AT-SPI's bus launcher on a given session bus, which
// starts the accessibility bus (and, on demand, AT-SPI's registry) for as
// long as the object lives.
#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace testing_support {

class AccessibilityBus {
public:
    explicit AccessibilityBus(const QString& sessionBusAddress);
    ~AccessibilityBus();
    AccessibilityBus(const AccessibilityBus&) = delete;
    AccessibilityBus& operator=(const AccessibilityBus&) = delete;

    // The launcher answers on the session bus (org.a11y.Bus).
    bool isUp() const { return up_; }

private:
    QTemporaryDir runtimeFolder_;  // the bus's socket: one per launcher, so tests may run side by side
    QProcess launcher_;
    bool up_ = false;
};

}  // namespace testing_support
