// Program entry: the desktop services, the settings store and the service,
// then the window and the monitor beside it; start-up runs from the event
// loop, which runs until the program ends.
#include "desktop/DiagnosticLog.h"
#include "desktop/FailureReport.h"
#include "desktop/ProcessProtection.h"
#include "desktop/QtDesktop.h"
#include "desktop/StopSignals.h"
#include "gui/MainWindow.h"
#include "gui/ProgramIcon.h"
#include "monitor/HttpStatisticsService.h"
#include "monitor/Monitor.h"
#include "settings/PlatformSettings.h"
#include "version.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QTimer>

#include <cstdio>

namespace {

// The one option of the program's own: --log FILE writes the diagnostic log,
// debug lines included, to FILE. Anything else on the command line is left
// alone, as it always was.
void startDiagnosticLogAsAsked(const QStringList& arguments)
{
    QCommandLineParser parser;
    const QCommandLineOption logOption(QStringLiteral("log"), QStringLiteral("Writes a diagnostic log to <file>."),
                                       QStringLiteral("file"));
    parser.addOption(logOption);
    parser.parse(arguments);
    if (!parser.isSet(logOption))
        return;
    const QString path = parser.value(logOption);
    if (!desktop::writeDiagnosticLogTo(path))
        std::fprintf(stderr, "Brovanta: cannot write the log to %s\n", qPrintable(path));
}

}  // namespace

int main(int argc, char** argv)
{
    desktop::disableCoreDumps();
    QApplication app(argc, argv);
    desktop::catchStopSignals();
    startDiagnosticLogAsAsked(QCoreApplication::arguments());
    QApplication::setOrganizationName(QStringLiteral(BROVANTA_COMPANY));
    QApplication::setApplicationVersion(QStringLiteral(BROVANTA_PRODUCT_VERSION));
    QApplication::setWindowIcon(gui::programIcon());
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
    return QApplication::exec();
}
