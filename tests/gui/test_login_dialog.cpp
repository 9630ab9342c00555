/*
 * Drives the login dialog through WindowTest: startProgram starts the program and startWith starts
 * it over given stored settings, settle runs events until the first load has acted, and
 * dialogControl finds a dialog widget by object name. The dialog is expected only after settle,
 * once the program has asked for credentials. The fixture's desktop records opened addresses and
 * messages and carries a clock the tests advance to cause polls, and peer records the requests
 * made, which lets tests show that no login was sent.
 */
#include "support/WindowFixture.h"

#include <QFrame>
#include <QGroupBox>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace testing_support;

class LoginDialog : public WindowTest {
protected:
    // Each accessor looks its widget up again on every call, so it always answers for the current
    // dialog.
    QLineEdit* loginField() const { return dialogControl<QLineEdit>("loginField"); }
    QLineEdit* passwordField() const { return dialogControl<QLineEdit>("passwordField"); }
    QPushButton* logInButton() const { return dialogControl<QPushButton>("logInButton"); }
    QPushButton* accountButton() const { return dialogControl<QPushButton>("accountButton"); }
};

TEST_F(LoginDialog, LayoutMatchesTheDesign)
{
    startProgram();
    EXPECT_FALSE(loginShown());
    settle();  // no credentials: the dialog
    ASSERT_TRUE(loginShown());
    EXPECT_EQ(login()->windowTitle(), QStringLiteral("Login"));
    EXPECT_EQ(login()->size(), QSize(302, 252));
    // Equal minimum and maximum mean the user cannot resize the dialog.
    EXPECT_EQ(login()->minimumSize(), login()->maximumSize());
    EXPECT_FALSE(login()->windowIcon().isNull());

    struct Row {
        const char* name;
        QRect geometry;
        QString text;
    };
    const std::vector<Row> rows = {
        {"group", {8, 8, 285, 233}, QStringLiteral(" Log In ")},
        {"accountNote",
         {16, 24, 247, 39},
         QStringLiteral("You are expected to have an account on Brovanta to use this program. If you haven't an "
                        "account on Brovanta yet, you can easily create it:")},
        {"accountButton", {14, 76, 257, 25}, QStringLiteral("Create an account on 127.0.0.1")},
        {"divider", {2, 116, 282, 2}, {}},
        {"loginLabel", {16, 134, 74, 13}, QStringLiteral("Brovanta login:")},
        {"loginField", {150, 128, 121, 21}, {}},
        {"passwordLabel", {16, 162, 97, 13}, QStringLiteral("Brovanta password:")},
        {"passwordField", {150, 156, 121, 21}, {}},
        {"logInButton", {108, 192, 75, 25}, QStringLiteral("Log In")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QWidget* control = dialogControl(row.name);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->geometry(), row.geometry);
        // The cast chain picks which text to compare; the divider matches none, so only its
        // geometry is checked.
        if (auto* group = qobject_cast<QGroupBox*>(control)) {
            EXPECT_EQ(group->title(), row.text);
        } else if (auto* label = qobject_cast<QLabel*>(control)) {
            EXPECT_EQ(label->text(), row.text);
        } else if (auto* button = qobject_cast<QPushButton*>(control)) {
            EXPECT_EQ(button->text(), row.text);
        } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
            EXPECT_TRUE(edit->text().isEmpty());
        }
    }
    EXPECT_EQ(passwordField()->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(dialogControl<QLabel>("accountNote")->wordWrap());
}

TEST_F(LoginDialog, AppearsAtItsPlaceWithTheLoginFieldFocusedAndTabsInOrder)
{
    startProgram();
    main->move(700, 500);
    settle();
    ASSERT_TRUE(loginShown());
    // Checked after the main window has been moved to 700, 500.
    EXPECT_EQ(login()->pos(), QPoint(420, 288));
    EXPECT_EQ(login()->focusWidget(), loginField());
    QWidget* order[] = {loginField(), passwordField(), logInButton(), accountButton()};
    // Three steps for four widgets, passing over labels and anything else that takes no Tab focus.
    for (int i = 0; i + 1 < 4; ++i) {
        QWidget* next = order[i]->nextInFocusChain();
        while (next && !(next->focusPolicy() & Qt::TabFocus))
            next = next->nextInFocusChain();
        EXPECT_EQ(next, order[i + 1]);
    }
}

TEST_F(LoginDialog, EnterAndEscapePressNoButton)
{
    startProgram();
    settle();
    loginField()->setText("owner");
    passwordField()->setText("pw");
    passwordField()->setFocus();
    QTest::keyClick(passwordField(), Qt::Key_Return);
    QTest::keyClick(passwordField(), Qt::Key_Escape);
    EXPECT_TRUE(loginShown());
    // No request means Return did not press Log In, and the dialog still shown means Escape did
    // not close it.
    EXPECT_TRUE(peer.requests().empty());
}

TEST_F(LoginDialog, TheFieldsKeepTheirTextAndNeverShowTheStoredLogin)
{
    // The fields are window top, window left, poll minutes, login and password: one-minute polling
    // with a login but no password.
    startWith({0, 0, 1, "stored-login", ""});
    settle();  // no password stored: the dialog
    ASSERT_TRUE(loginShown());
    EXPECT_TRUE(loginField()->text().isEmpty());
    loginField()->setText("typed");
    login()->close();
    EXPECT_FALSE(loginShown());
    // 60000 ms is one poll at a one-minute period.
    desktop.clock.advance(60000);  // a poll, refused: the warning, then the dialog again
    EXPECT_FALSE(loginShown());
    desktop.closeMessage();
    EXPECT_TRUE(loginShown());
    EXPECT_EQ(loginField()->text(), QStringLiteral("typed"));
    monitor->endSession();  // saves as Exit does
    // The typed login never reaches the saved settings without Log In.
    EXPECT_EQ(saved().login, "stored-login") << "what the fields hold is the program's only after Log In";
}

TEST_F(LoginDialog, TheAccountButtonOpensTheHomePageAndTheDialogStaysOpen)
{
    startProgram();
    settle();
    accountButton()->click();
    ASSERT_EQ(desktop.opened.size(), 1u);
    EXPECT_EQ(desktop.opened[0], QUrl(QString::fromStdString(peer.baseUrl())));
    EXPECT_TRUE(loginShown());
}

TEST_F(LoginDialog, ARefusedPollWhileHiddenShowsTheDialogAlone)
{
    startWith({0, 0, 1, "", ""});
    settle();
    login()->close();
    // Both windows hidden, so the dialog alone comes back after the warning.
    main->close();
    desktop.clock.advance(60000);
    desktop.closeMessage();  // refused again: the warning first
    EXPECT_TRUE(loginShown());
    EXPECT_FALSE(main->isVisible());
}

// The login and the password take whatever an input method commits (a dead
// key's accented letter, a compose sequence's result): only the period field
// filters what is typed.
TEST_F(LoginDialog, TheFieldsTakeWhatAnInputMethodCommits)
{
    startProgram();
    settle();
    for (QLineEdit* field : {loginField(), passwordField()}) {
        SCOPED_TRACE(field->objectName().toStdString());
        field->setText("ow");
        // A preedit event first, as a dead key sends it, before anything is committed.
        QInputMethodEvent composing(QStringLiteral("\u00b4"), {});
        QApplication::sendEvent(field, &composing);
        QInputMethodEvent commit;
        // The commit is appended at the cursor, after the text already set.
        commit.setCommitString(QStringLiteral("\u00e9\u00df1"));
        QApplication::sendEvent(field, &commit);
        EXPECT_EQ(field->text(), QStringLiteral("ow\u00e9\u00df1"));
    }
}
