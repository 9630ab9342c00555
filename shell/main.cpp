// Program entry: the application object, the main window (whose creation
// builds the login dialog, hidden, loads the settings and shows the window),
// then the event loop until Exit.
#include "platform/CoreDumps.h"
#include "platform/SessionEnd.h"
#include "shell/untMain.h"
#include "version.h"

#include <QApplication>

int main(int argc, char** argv)
{
    platform::DisableCoreDumps();
    QApplication app(argc, argv);
    platform::CatchStopSignals();
    QApplication::setOrganizationName(QStringLiteral(BROVANTA_COMPANY));
    QApplication::setApplicationVersion(QStringLiteral(BROVANTA_PRODUCT_VERSION));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/brovanta.png")));
    // Closing the window only hides it: the program ends by Exit alone.
    QApplication::setQuitOnLastWindowClosed(false);

    // A stop request can come while the main window is still being created
    // (inside the connectivity warning's loop): it is then carried out as
    // soon as the window exists.
    TfrmMain* mainWindow = nullptr;
    bool endRequestedDuringStartUp = false;
    platform::WatchForSessionEnd([&] {
        if (mainWindow) {
            mainWindow->EndSession();
        } else {
            endRequestedDuringStartUp = true;
            QCoreApplication::exit(0);  // leaves the warning's loop
        }
    });

    MainWindowEnvironment environment;
    environment.endpoint = service::serviceEndpointFromSetting(BROVANTA_SERVICE_URL);
    // A stop request gives up a request under way rather than waiting for it.
    environment.timeouts.stopRequested = &platform::StopRequested();
    TfrmMain frmMain(std::move(environment));
    mainWindow = &frmMain;
    // An allowed close ends every loop, a message box's included.
    QObject::connect(&frmMain, &TfrmMain::programEnded, &app, [] { QCoreApplication::exit(0); });
    if (endRequestedDuringStartUp)
        frmMain.EndSession();
    if (frmMain.hasEnded())
        return 0;

    return app.exec();
}
