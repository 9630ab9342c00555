// A fixture that starts the program's two windows against a test peer on
// loopback, with a clock advanced by hand, message boxes recorded instead of
// shown, shell opens recorded, and a settings folder of its own.
#pragma once

#include "platform/Application.h"
#include "platform/ManualTimerDriver.h"
#include "platform/Shell.h"
#include "platform/StatusPane.h"
#include "service/untLogin.h"
#include "shell/untMain.h"
#include "support/HttpPeer.h"
#include "support/QtPrinters.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace testing_support {

struct ShownBox {
    QString text;
    QString caption;
    unsigned flags;
};

// A small PNG picture, as the service sends its graphs.
inline std::string pngPicture(int width = 64, int height = 40, QRgb colour = qRgb(10, 200, 30))
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

inline std::string httpResponse(int status, const std::string& body, const std::string& reason = "OK")
{
    return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Length: "
        + std::to_string(body.size()) + "\r\n\r\n" + body;
}

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("XDG_CONFIG_HOME", (settingsHome.path() + "/config").toUtf8());
        qputenv("XDG_DATA_HOME", (settingsHome.path() + "/data").toUtf8());
        platform::installMessageBoxHandler([this](const QString& text, const QString& caption, unsigned flags) {
            boxes.push_back({text, caption, flags});
            if (onMessageBox)
                onMessageBox();
            return platform::IDOK;
        });
        platform::installShellOpenHandler([this](const QUrl& url) { opened.push_back(url); });
    }

    void TearDown() override
    {
        main.reset();
        login = nullptr;
        platform::installMessageBoxHandler(nullptr);
        platform::installShellOpenHandler(nullptr);
    }

    // The program entry: the main window (its creation builds the login
    // dialog, hidden, loads the settings and shows the window).
    void startProgram()
    {
        MainWindowEnvironment environment;
        environment.endpoint = service::ServiceEndpoint{peer.baseUrl()};
        environment.timeouts.connectSeconds = 2;
        environment.timeouts.idleSeconds = 2;
        environment.isNetworkConnected = [this] { return networkConnected; };
        main = std::make_unique<TfrmMain>(environment);
        login = main->frmLogin();
    }

    // Lets queued events run (paints, the initial load queued after the first paint).
    static void settle()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    // Starts the program holding these credentials, as if they had been saved.
    void startSignedIn(const std::string& login, const std::string& password)
    {
        startProgram();
        main->Login = login;
        main->Password = password;
    }

    std::string statusText() const { return main->RzP1->Caption().toStdString(); }

    QTemporaryDir settingsHome;
    platform::ManualTimerDriver clock;
    HttpPeer peer;
    bool networkConnected = true;
    std::vector<ShownBox> boxes;
    std::function<void()> onMessageBox;
    std::vector<QUrl> opened;
    std::unique_ptr<TfrmMain> main;
    TfrmLogin* login = nullptr;  // owned by the main window
};

}  // namespace testing_support
