// Shared entry of every test program: a QApplication on Qt's offscreen
// platform, configuration and data folders of its own (on Windows a
// HKEY_CURRENT_USER of its own), and a session bus where nothing answers, so
// that no test ever touches the settings or the keyring of the person running
// it (nor shares one keyring with the others).
#ifdef _WIN32
#include "support/PrivateCurrentUserKey.h"

#include <cstdio>
#endif

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
#ifdef _WIN32
    const testing_support::PrivateCurrentUserKey currentUser;
    if (!currentUser.ok()) {
        std::fprintf(stderr, "cannot give the tests a HKEY_CURRENT_USER of their own\n");
        return 2;
    }
#endif
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/dev/null/no-bus");
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        qputenv("XDG_RUNTIME_DIR", (home.path() + "/runtime").toUtf8());
        QDir().mkpath(home.path() + "/runtime");
        QFile::setPermissions(home.path() + "/runtime",
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
