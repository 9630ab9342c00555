// Program entry: the desktop services, the settings store and the service's
// address, then the main window (whose creation builds the login dialog,
// loads the settings and shows the window), then the event loop until Exit.
#include "desktop/FailureReport.h"
#include "desktop/ProcessProtection.h"
#include "desktop/QtDesktop.h"
#include "desktop/StopSignals.h"
#include "gui/MainWindow.h"
#include "monitor/HttpStatisticsService.h"
#include "settings/PlatformSettings.h"
#include "version.h"

#include <QApplication>
#include <QDir>

int main(int argc, char** argv)
{
    desktop::disableCoreDumps();
    QApplication app(argc, argv);
    desktop::catchStopSignals();
    QApplication::setOrganizationName(QStringLiteral(BROVANTA_COMPANY));
    QApplication::setApplicationVersion(QStringLiteral(BROVANTA_PRODUCT_VERSION));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/brovanta.png")));
    // Closing the window only hides it: the program ends by Exit alone.
    QApplication::setQuitOnLastWindowClosed(false);
    desktop::holdSingleInstanceMarker("Brovanta");

    // A stop request can come while the main window is still being created
    // (inside the connectivity warning's loop): it is then carried out as
    // soon as the window exists.
    gui::MainWindow* mainWindow = nullptr;
    bool stopRequestedDuringStartUp = false;
    desktop::whenStopRequested([&] {
        if (mainWindow) {
            mainWindow->endSession();
        } else {
            stopRequestedDuringStartUp = true;
            QCoreApplication::exit(0);  // leaves the warning's loop
        }
    });

    desktop::QtDesktop desktopServices;
    const desktop::FailureReport failureReport(desktopServices,
                                               desktop::applicationTitleFor(QCoreApplication::applicationFilePath()));
    const std::unique_ptr<settings::SettingsStore> settingsStore = settings::openPlatformSettings();
    net::RequestLimits limits;
    // A stop request gives up a request under way rather than waiting for it.
    limits.stopRequested = &desktop::stopRequested();
    monitor::HttpStatisticsService service(net::serviceEndpointFromSetting(BROVANTA_SERVICE_URL), limits);

    // The help page installed with the program, found from the program's own
    // folder whatever the installation prefix.
    const QString installedHelpPage =
        QDir::cleanPath(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral(BROVANTA_HELP_PAGE)));

    gui::MainWindow window(
        monitor::Environment{service, desktopServices, failureReport, *settingsStore, installedHelpPage});
    mainWindow = &window;
    // An allowed close ends every loop, a message box's included.
    QObject::connect(&window, &gui::MainWindow::programEnded, &app, [] { QCoreApplication::exit(0); });
    if (stopRequestedDuringStartUp)
        window.endSession();
    if (window.hasEnded())
        return 0;
    return app.exec();
}
