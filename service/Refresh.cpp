// The graph refresh: judges the session token, fetches the graphs into their
// views and reports a missing graph on the active tab.
#include "shell/untMain.h"

#include "platform/Application.h"
#include "platform/GraphLoader.h"
#include "platform/ImageView.h"
#include "platform/StatusPane.h"
#include "platform/Timer.h"

#include <QPushButton>
#include <QTabWidget>

namespace {

constexpr int kHitsPage = 0;
constexpr int kPagesPage = 1;

bool isRefusedToken(const std::string& sid)
{
    return sid.empty() || sid == "N/A";
}

}  // namespace

void TfrmMain::Button1Click(QObject* Sender)
{
    // At most one refresh at a time: a click or a poll that arrives while one
    // runs (in its pending events or an open message box) is dropped. The
    // next poll comes one period later as usual.
    if (refreshRunning_)
        return;
    refreshRunning_ = true;
    struct Reset { bool& flag; ~Reset() { flag = false; } } reset{refreshRunning_};
    runRefresh(Sender);
}

void TfrmMain::runRefresh(QObject* Sender)
{
    IE1->clear();
    showConnecting();
    platform::ProcessMessages();

    if (Sender == Button1) {
        GetSID();
        platform::ProcessMessages();
    }

    if (isRefusedToken(SID)) {
        InvalidLogin();
        return;
    }

    const int activePage = PageControl1->currentIndex();
    const auto& ep = endpoint();
    if (Sender == Button1) {
        if (activePage == kHitsPage)
            ImageEnIO1->LoadFromURL(service::hitsGraphAddress(ep, Login, SID));
        else
            ImageEnIO2->LoadFromURL(service::pagesGraphAddress(ep, Login, SID));
    } else {
        ImageEnIO1->LoadFromURL(service::hitsGraphAddress(ep, Login, SID));
        ImageEnIO2->LoadFromURL(service::pagesGraphAddress(ep, Login, SID));
    }

    // Only the active tab's graph is reported missing.
    if (IE1->pictureWidth() == 0 && activePage == kHitsPage)
        ErrorImage();
    if (IE2->pictureWidth() == 0 && activePage == kPagesPage)
        ErrorImage();

    platform::ProcessMessages();
    if (Sender == Timer1)
        show();  // back from the notification area; a visible window stays as it is
}

void TfrmMain::ImageEnIO1FinishWork(QObject*)
{
    RzP1->setCaption(QStringLiteral("OK"));
}

void TfrmMain::ErrorImage()
{
    RzP1->setCaption(QStringLiteral("OK"));
    platform::MessageBox(QStringLiteral("Could not get data from Brovanta. Check internet connection."),
                         QStringLiteral("Error"), platform::MB_ICONERROR);
}
