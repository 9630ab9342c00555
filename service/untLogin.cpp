/*
 * Builds the login dialog's fixed layout in code and wires its two buttons. Signing in copies the
 * typed login and password into the main window, re-arms its first-load step and runs that step
 * again. The account button opens the service's page through the main window. The dialog is never
 * destroyed by the user: the close box and a sign-in both hide it and hand activation back to the
 * main window, so that window's return-of-focus check can run.
 */
#include "service/untLogin.h"

#include "platform/Application.h"
#include "platform/WindowFont.h"
#include "shell/untMain.h"

#include <QCloseEvent>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>

namespace {

// Fixed screen position, applied each time the dialog appears after being hidden.
constexpr int kScreenLeft = 420;
constexpr int kScreenTop = 288;

// The site named on the account button: the host of the service's address.
QString siteName(const service::ServiceEndpoint& endpoint)
{
    return QUrl(QString::fromStdString(endpoint.baseUrl)).host();
}

}  // namespace

TfrmLogin::TfrmLogin(TfrmMain* mainWindow) : frmMain_(mainWindow)
{
    setWindowTitle(QStringLiteral("Login"));
    setWindowIcon(mainWindow->windowIcon());
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                   | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFixedSize(302, 252);
    setFont(platform::WindowFont());

    GroupBox1 = new QGroupBox(QStringLiteral(" Log In "), this);
    GroupBox1->setGeometry(8, 8, 285, 233);

    Label8 = new QLabel(QStringLiteral("You are expected to have an account on Brovanta to use this "
                                       "program. If you haven't an account on Brovanta yet, you can "
                                       "easily create it:"),
                        GroupBox1);
    Label8->setWordWrap(true);
    Label8->setGeometry(16, 24, 247, 39);

    Button4 = new QPushButton(QStringLiteral("Create an account on ") + siteName(mainWindow->endpoint()),
                              GroupBox1);
    Button4->setGeometry(14, 76, 257, 25);

    Bevel1 = new QFrame(GroupBox1);
    Bevel1->setFrameStyle(QFrame::HLine | QFrame::Sunken);
    Bevel1->setGeometry(2, 116, 282, 2);

    Label1 = new QLabel(QStringLiteral("Brovanta login:"), GroupBox1);
    Label1->setGeometry(16, 134, 74, 13);
    eLogin = new QLineEdit(GroupBox1);
    eLogin->setGeometry(150, 128, 121, 21);

    Label2 = new QLabel(QStringLiteral("Brovanta password:"), GroupBox1);
    Label2->setGeometry(16, 162, 97, 13);
    ePassword = new QLineEdit(GroupBox1);
    ePassword->setGeometry(150, 156, 121, 21);
    ePassword->setEchoMode(QLineEdit::Password);

    Button3 = new QPushButton(QStringLiteral("Log In"), GroupBox1);
    Button3->setGeometry(108, 192, 75, 25);

    // Neither button answers Enter or Escape.
    for (QPushButton* b : {Button3, Button4}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    setTabOrder(eLogin, ePassword);
    setTabOrder(ePassword, Button3);
    setTabOrder(Button3, Button4);

    // Both clicks go through platform::RunGuarded, as every handler of the main window does.
    connect(Button3, &QPushButton::clicked, this,
            [this] { platform::RunGuarded([this] { Button3Click(Button3); }); });
    connect(Button4, &QPushButton::clicked, this,
            [this] { platform::RunGuarded([this] { Button4Click(Button4); }); });
}

void TfrmLogin::showLogin()
{
    // Position and focus are reset only when the dialog was hidden. An open dialog keeps its place
    // and focused field and is only brought forward.
    if (!isVisible()) {
        move(kScreenLeft, kScreenTop);
        show();
        eLogin->setFocus();
    }
    raise();
    activateWindow();
}

void TfrmLogin::Button3Click(QObject* Sender)
{
    // FormPaint returns at once unless the main window's Tag is 0, so without this reset the new
    // credentials would never be tried.
    frmMain_->Tag = 0;  // InitialLoadDone
    frmMain_->Login = eLogin->text().toStdString();
    frmMain_->Password = ePassword->text().toStdString();
    // Hidden before the load, which blocks on the login request. If that login is refused,
    // InvalidLogin shows the dialog again with its fields as typed.
    hideAndReturnFocus();
    frmMain_->FormPaint(Sender);
}

void TfrmLogin::Button4Click(QObject*)
{
    frmMain_->CreateAccount();
}

void TfrmLogin::hideAndReturnFocus()
{
    hide();
    if (frmMain_->isVisible()) {
        frmMain_->activateWindow();
        // Passing the main window makes it the last focused one. When the dialog held focus
        // before, this runs the main window's connectivity check.
        frmMain_->programWindowActivated(frmMain_);
    }
}

void TfrmLogin::closeEvent(QCloseEvent* event)
{
    // The close box only hides the dialog; its fields keep their text.
    event->ignore();
    hideAndReturnFocus();
}

void TfrmLogin::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        frmMain_->programWindowActivated(this);
    QWidget::changeEvent(event);
}
