// The session: asking the service for a token, and reporting a refused one.
#include "shell/untMain.h"

#include "platform/Application.h"
#include "platform/StatusPane.h"
#include "service/LoginClient.h"
#include "service/untLogin.h"

void TfrmMain::showConnecting()
{
    RzP1->setCaption(QStringLiteral("Connecting to ") + QString::fromStdString(endpoint().hostName()));
}

void TfrmMain::GetSID()
{
    showConnecting();
    platform::ProcessMessages();  // the status text is drawn before the request blocks
    if (!Login.empty() && !Password.empty())
        SID = IdHTTP1->Get(service::loginTarget(Login, Password));
    else
        SID = "N/A";
}

void TfrmMain::InvalidLogin()
{
    RzP1->setCaption(QStringLiteral("OK"));
    int& firstLoginPending = IdHTTP1->Tag;
    if (firstLoginPending != -1)  // the first refusal of a run is silent
        platform::MessageBox(
            QStringLiteral("Could not connect to Brovanta - invalid login/password or account does not exist."),
            QStringLiteral("Login Problem"), platform::MB_ICONWARNING);
    firstLoginPending = 0;
    frmLogin()->showLogin();
}
