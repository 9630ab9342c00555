// Shared entry of every test program: a QApplication on Qt's offscreen
// platform, configuration and data folders of its own (on Windows a
// HKEY_CURRENT_USER of its own), and a session bus where nothing answers, so
// that no test ever touches the settings or the keyring of the person running
// it (nor shares one keyring with the others). Built with
// BROVANTA_TEST_SESSION_BUS, the session bus is a private one of the
// program's own instead, where a test may run a stand-in for the desktop's
// services; with BROVANTA_TEST_WAYLAND, the platform is Wayland, on a
// headless compositor of the program's own.
#ifdef _WIN32
#include "support/PrivateCurrentUserKey.h"
#endif

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>

#ifdef BROVANTA_TEST_SESSION_BUS
#include "support/PrivateSessionBus.h"
#endif
#ifdef BROVANTA_TEST_WAYLAND
#include "support/HeadlessCompositor.h"

namespace testing_support {
namespace {
HeadlessCompositor* compositor = nullptr;
}
HeadlessCompositor* programCompositor() { return compositor; }
}  // namespace testing_support
#endif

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
#ifdef BROVANTA_TEST_SESSION_BUS
    testing_support::PrivateSessionBus bus;
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
#else
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/dev/null/no-bus");
#endif
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        qputenv("XDG_RUNTIME_DIR", (home.path() + "/runtime").toUtf8());
        QDir().mkpath(home.path() + "/runtime");
        QFile::setPermissions(home.path() + "/runtime",
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
#ifdef BROVANTA_TEST_WAYLAND
    // Listing the tests (at build time) needs no compositor.
    const bool listing = argc > 1 && std::strcmp(argv[argc - 1], "--gtest_list_tests") == 0;
    std::unique_ptr<testing_support::HeadlessCompositor> headless;
    if (!listing) {
        headless = std::make_unique<testing_support::HeadlessCompositor>();
        if (!headless->isRunning()) {
            std::fprintf(stderr, "weston did not start:\n%s\n", qPrintable(headless->log()));
            return 1;
        }
        testing_support::compositor = headless.get();
        qputenv("QT_QPA_PLATFORM", "wayland");
        qputenv("XDG_RUNTIME_DIR", headless->runtimeFolder().toUtf8());
        qputenv("WAYLAND_DISPLAY", headless->socketName().toUtf8());
    }
#endif
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
