// Program entry: the desktop services, the settings store and the service,
// then the window and the monitor beside it; start-up runs from the event
// loop, which runs until the program ends.
#include "desktop/FailureReport.h"
#include "desktop/ProcessProtection.h"
#include "desktop/QtDesktop.h"
#include "desktop/StopSignals.h"
#include "gui/MainWindow.h"
#include "monitor/HttpStatisticsService.h"
#include "monitor/Monitor.h"
#include "settings/PlatformSettings.h"
#include "version.h"

#include <QApplication>
#include <QDir>
#include <QTimer>

int main(int argc, char** argv)
{
    desktop::disableCoreDumps();
    QApplication app(argc, argv);
    desktop::catchStopSignals();
    QApplication::setOrganizationName(QStringLiteral(BROVANTA_COMPANY));
    QApplication::setApplicationVersion(QStringLiteral(BROVANTA_PRODUCT_VERSION));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/brovanta.png")));
    // Closing the window only hides it: the monitor ends the program.
    QApplication::setQuitOnLastWindowClosed(false);
    desktop::holdSingleInstanceMarker("Brovanta");

    desktop::QtDesktop desktopServices;
    const std::unique_ptr<settings::SettingsStore> settingsStore = settings::openPlatformSettings();
    // Requests run on a thread of their own. A stop request gives up the one
    // under way at once through the monitor, from the event loop; the flag
    // cuts it off even before the event loop hears of the stop.
    net::RequestLimits limits;
    limits.stopRequested = &desktop::stopRequested();
    monitor::HttpStatisticsService service(net::serviceEndpointFromSetting(BROVANTA_SERVICE_URL), limits);

    // The help page installed with the program, found from the program's own
    // folder whatever the installation prefix.
    const QString installedHelpPage =
        QDir::cleanPath(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral(BROVANTA_HELP_PAGE)));

    gui::MainWindow window(
        {service.homePage(), service.hostName(), desktop::applicationTitleFor(QCoreApplication::applicationFilePath())},
        desktopServices);
    monitor::Monitor monitor({service, desktopServices, *settingsStore, installedHelpPage}, window);
    window.setMonitor(monitor);
    desktop::whenStopRequested([&monitor] { monitor.endSession(); });

    QTimer::singleShot(0, &window, [&] { monitor.start(); });
    return app.exec();
}
