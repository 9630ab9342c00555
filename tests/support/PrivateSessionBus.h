// A D-Bus session bus of its own for as long as the object lives: nothing of
// the system can be started on it, and nobody else is on it.
#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace testing_support {

class PrivateSessionBus {
public:
    PrivateSessionBus();
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    // The bus's address; empty when it did not start.
    QString address() const { return address_; }

private:
    QTemporaryDir folder_;
    QProcess daemon_;
    QString address_;
};

}  // namespace testing_support
