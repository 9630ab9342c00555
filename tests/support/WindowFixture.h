// A fixture that starts the program's windows against a test peer on
// loopback, with the recording desktop (clock advanced by hand, message boxes
// and opened addresses recorded, each box open until the test closes it) and
// a settings folder of its own.
#pragma once

#include "gui/LoginDialog.h"
#include "gui/MainWindow.h"
#include "monitor/HttpStatisticsService.h"
#include "monitor/Monitor.h"
#include "settings/PlatformSettings.h"
#include "settings/SettingsStore.h"
#include "support/HttpPeer.h"
#include "support/PngPicture.h"
#include "support/PrivateSettings.h"
#include "support/QtPrinters.h"
#include "support/RecordingDesktop.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace testing_support {

// A small PNG picture, as the service sends its graphs.
inline std::string pngPicture(int width = 64, int height = 40, QRgb colour = qRgb(10, 200, 30))
{
    return pngBytes(width, height, colour).toStdString();
}

inline std::string httpResponse(int status, const std::string& body, const std::string& reason = "OK")
{
    return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Length: " + std::to_string(body.size())
        + "\r\n\r\n" + body;
}

class WindowTest : public ::testing::Test, protected PrivateSettings {
protected:
    void SetUp() override { openPrivateSettings(); }

    void TearDown() override { endProgram(); }

    // As the program entry does: the window and the monitor beside it, then
    // start-up, which loads the settings and shows the window. The login
    // dialog comes when the program first asks for credentials.
    void startProgram(const std::string& serviceAddress = {})
    {
        endProgram();
        service = std::make_unique<monitor::HttpStatisticsService>(
            net::ServiceEndpoint{serviceAddress.empty() ? peer.baseUrl() : serviceAddress},
            net::RequestLimits{2, 2, 10});
        main = std::make_unique<gui::MainWindow>(
            gui::MainWindow::Naming{service->homePage(), service->hostName(), QStringLiteral("Brovanta")},
            *programDesktop);
        monitor =
            std::make_unique<monitor::Monitor>(monitor::Environment{*service, *programDesktop, *settingsStore}, *main);
        main->setMonitor(*monitor);
        // The offscreen platform has no notification area; these tests run
        // on a desktop that has one (the tray's own tests provide real ones).
        monitor->notificationAreaChanged(true);
        monitor->start();
    }

    void endProgram()
    {
        monitor.reset();
        main.reset();
    }

    // Stores these settings, then starts.
    void startWith(const settings::StoredSettings& stored)
    {
        settingsStore->save(stored);
        startProgram();
    }

    // Lets queued events run (paints, the initial load queued after the
    // first paint), and runs the event loop for as long as a request to the
    // peer waits: the window's pointer shows work in progress meanwhile.
    void settle() const
    {
        QElapsedTimer guard;  // only stops a test whose request never ends
        guard.start();
        for (;;) {
            for (int i = 0; i < 5; ++i)
                QCoreApplication::processEvents();
            if (!busy())
                return;
            if (guard.elapsed() > 30000) {
                ADD_FAILURE() << "a request to the peer still waits";
                return;
            }
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        }
    }

    // The pointer over the window shows work in progress: a request waits.
    bool busy() const { return main && main->cursor().shape() == Qt::BusyCursor; }

    // A control of the main window, or of the login dialog, by its name.
    template <typename Widget = QWidget>
    Widget* control(const char* name) const
    {
        auto* found = main->findChild<Widget*>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    template <typename Widget = QWidget>
    Widget* dialogControl(const char* name) const
    {
        gui::LoginDialog* dialog = login();
        EXPECT_NE(dialog, nullptr) << "no login dialog yet";
        if (!dialog)
            return nullptr;
        auto* found = dialog->findChild<Widget*>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    // The login dialog, once the program has built it (at its first need).
    gui::LoginDialog* login() const
    {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<gui::LoginDialog*>(window))
                return dialog;
        return nullptr;
    }
    // The login dialog is on screen.
    bool loginShown() const
    {
        const gui::LoginDialog* dialog = login();
        return dialog && dialog->isVisible();
    }

    std::string statusText() const { return control<QLabel>("workPane")->text().toStdString(); }

    RecordingDesktop desktop;
    // The desktop the program runs on: the recording one unless a test
    // points it at a real one (real message boxes, Qt's timers).
    desktop::Desktop* programDesktop = &desktop;
    HttpPeer peer;
    std::unique_ptr<monitor::HttpStatisticsService> service;
    std::unique_ptr<gui::MainWindow> main;
    std::unique_ptr<monitor::Monitor> monitor;
};

}  // namespace testing_support
