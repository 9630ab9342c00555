// The login dialog: a small modeless window in which the user types a login
// and a password and signs in again, or opens the service's home page. It
// only reports what the user asks for; the main window acts on it.
#pragma once

#include <QWidget>

class QLineEdit;

namespace gui {

class LoginDialog : public QWidget {
    Q_OBJECT
public:
    // Built hidden. `siteName` follows "Create an account on " on the
    // account button.
    LoginDialog(const QString& siteName, const QIcon& icon);

    // Shows the dialog at its place and brings it to the front; the fields
    // keep what they hold.
    void showAtItsPlace();

signals:
    // "Log In", with the fields exactly as they stand.
    void logInRequested(const QString& login, const QString& password);
    void createAccountRequested();
    // The close box hid the dialog.
    void dismissed();
    // The dialog took the keyboard focus.
    void activated();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QLineEdit* loginField_;
    QLineEdit* passwordField_;
};

}  // namespace gui
