// The login dialog: a small modeless window in which the user types a login
// and a password and signs in again, or opens the service's home page.
#pragma once

#include <QWidget>

class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TfrmMain;

class TfrmLogin : public QWidget {
    Q_OBJECT
public:
    // Created hidden by the main window, which owns it.
    explicit TfrmLogin(TfrmMain* mainWindow);

    QGroupBox* GroupBox1;
    QLabel* Label8;
    QPushButton* Button4;
    QFrame* Bevel1;
    QLabel* Label1;
    QLineEdit* eLogin;
    QLabel* Label2;
    QLineEdit* ePassword;
    QPushButton* Button3;

    void Button3Click(QObject* Sender);
    void Button4Click(QObject* Sender);

    // Shows the dialog modeless at its place and brings it to the front; the
    // fields keep what they hold.
    void showLogin();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void hideAndReturnFocus();

    TfrmMain* frmMain_;
};
