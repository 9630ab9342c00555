/*
 * Builds a fixed-size login window of absolutely placed controls inside one group box, and reports
 * the user's acts only through signals: a log-in with both fields' text, account creation,
 * dismissal and activation. It never closes itself; closing hides it and keeps its text.
 * showAtItsPlace moves it to a fixed screen position only when it is hidden, so a visible dialog
 * stays where the user put it.
 */
#include "gui/LoginDialog.h"

#include "AccessibleRole.h"
#include "Placed.h"
#include "gui/WindowFont.h"

#include <QCloseEvent>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace gui {

namespace {

// Wherever the main window is.
constexpr QPoint kScreenPosition(420, 288);

}  // namespace

LoginDialog::LoginDialog(const QString& siteName, const QIcon& icon)
{
    // A plain widget, so that Escape closes nothing; screen readers still see a dialog.
    setAccessibleRole(this, QAccessible::Dialog);
    setWindowTitle(QStringLiteral("Login"));
    setWindowIcon(icon);
    // The customize hint drops the minimize and maximize buttons: only the title, system menu and
    // close box remain.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    setFixedSize(302, 252);
    setFont(windowFont());

    auto* group = placed(new QGroupBox(QStringLiteral(" Log In "), this), "group", 8, 8, 285, 233);
    auto* note = placed(new QLabel(QStringLiteral("You are expected to have an account on Brovanta to use this "
                                                  "program. If you haven't an account on Brovanta yet, you can "
                                                  "easily create it:"),
                                   group),
                        "accountNote", 16, 24, 247, 39);
    note->setWordWrap(true);
    auto* accountButton = placed(new QPushButton(QStringLiteral("Create an account on ") + siteName, group),
                                 "accountButton", 14, 76, 257, 25);
    auto* divider = placed(new QFrame(group), "divider", 2, 116, 282, 2);
    divider->setFrameStyle(QFrame::HLine | QFrame::Sunken);
    setAccessibleRole(divider, QAccessible::Separator);

    // Each label names its field for screen readers (else the group's title would).
    auto* loginLabel = placed(new QLabel(QStringLiteral("Brovanta login:"), group), "loginLabel", 16, 134, 74, 13);
    loginField_ = placed(new QLineEdit(group), "loginField", 150, 128, 121, 21);
    loginLabel->setBuddy(loginField_);
    auto* passwordLabel =
        placed(new QLabel(QStringLiteral("Brovanta password:"), group), "passwordLabel", 16, 162, 97, 13);
    passwordField_ = placed(new QLineEdit(group), "passwordField", 150, 156, 121, 21);
    passwordLabel->setBuddy(passwordField_);
    passwordField_->setEchoMode(QLineEdit::Password);
    auto* logInButton = placed(new QPushButton(QStringLiteral("Log In"), group), "logInButton", 108, 192, 75, 25);

    // Neither button answers Enter or Escape.
    for (QPushButton* button : {logInButton, accountButton}) {
        // Without this, the focused button in a dialog-flagged window would answer Enter.
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    // Tab runs login, password, Log In, then the account button, although the account button is
    // created first.
    setTabOrder(loginField_, passwordField_);
    setTabOrder(passwordField_, logInButton);
    setTabOrder(logInButton, accountButton);

    // Both texts are read at the click; the fields are left as they are.
    connect(logInButton, &QPushButton::clicked, this,
            [this] { emit logInRequested(loginField_->text(), passwordField_->text()); });
    connect(accountButton, &QPushButton::clicked, this, &LoginDialog::createAccountRequested);
}

void LoginDialog::showAtItsPlace()
{
    // Only a hidden dialog is moved and given focus on the login field; a shown one keeps its
    // place and focus.
    if (!isVisible()) {
        move(kScreenPosition);
        show();
        loginField_->setFocus();
    }
    // Raised and activated on every call, so a repeated request brings it to the front.
    raise();
    activateWindow();
}

void LoginDialog::closeEvent(QCloseEvent* event)
{
    // The close box only hides the dialog; its fields keep their text.
    event->ignore();
    hide();
    emit dismissed();
}

void LoginDialog::changeEvent(QEvent* event)
{
    // Only the gain of activation is reported, not its loss.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        emit activated();
    QWidget::changeEvent(event);
}

}  // namespace gui
