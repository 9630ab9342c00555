/*
 * Checks the TfrmLogin dialog through the WindowTest fixture, whose startProgram builds the main
 * window and the dialog and whose settle lets queued events run; the dialog only appears after
 * settling. The fixture's peer records HTTP requests and opened records the links handed to the
 * shell, so tests can prove that a key press or click sent nothing or opened a page. The main
 * window's Login field is compared to show what the dialog leaves unchanged.
 */
#include "support/WindowFixture.h"

#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using testing_support::WindowTest;

class LoginDialog : public WindowTest {};

TEST_F(LoginDialog, LayoutMatchesTheDesign)
{
    startProgram();
    TfrmLogin& d = *login;
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Login"));
    // Equal minimum and maximum sizes mean the dialog cannot be resized.
    EXPECT_EQ(d.size(), QSize(302, 252));
    EXPECT_EQ(d.minimumSize(), d.maximumSize());
    // Hidden right after startProgram; it is shown only once events have settled.
    EXPECT_FALSE(d.isVisible());

    struct Row { QWidget* control; QRect geometry; QString text; };
    const std::vector<Row> rows = {
        {d.GroupBox1, {8, 8, 285, 233}, QStringLiteral(" Log In ")},
        {d.Label8, {16, 24, 247, 39}, QStringLiteral("You are expected to have an account on Brovanta to use this program. If you haven't an account on Brovanta yet, you can easily create it:")},
        {d.Button4, {14, 76, 257, 25}, QStringLiteral("Create an account on 127.0.0.1")},
        {d.Bevel1, {2, 116, 282, 2}, {}},
        {d.Label1, {16, 134, 74, 13}, QStringLiteral("Brovanta login:")},
        {d.eLogin, {150, 128, 121, 21}, {}},
        {d.Label2, {16, 162, 97, 13}, QStringLiteral("Brovanta password:")},
        {d.ePassword, {150, 156, 121, 21}, {}},
        {d.Button3, {108, 192, 75, 25}, QStringLiteral("Log In")},
    };
    // The group box is matched first by identity, since its text is its title. Bevel1 is neither
    // label, button nor edit, so only its geometry is compared, and both edits must start empty.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.control->metaObject()->className());
        EXPECT_EQ(row.control->geometry(), row.geometry);
        if (row.control == d.GroupBox1) {
            EXPECT_EQ(d.GroupBox1->title(), row.text);
        } else if (auto* label = qobject_cast<QLabel*>(row.control)) {
            EXPECT_EQ(label->text(), row.text);
        } else if (auto* button = qobject_cast<QPushButton*>(row.control)) {
            EXPECT_EQ(button->text(), row.text);
        } else if (auto* edit = qobject_cast<QLineEdit*>(row.control)) {
            EXPECT_TRUE(edit->text().isEmpty());
        }
    }
    EXPECT_EQ(d.ePassword->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(d.Label8->wordWrap());
}

TEST_F(LoginDialog, AppearsAtItsPlaceWithTheLoginFieldFocusedAndTabsInOrder)
{
    startProgram();
    // The dialog's place follows the main window's: with the main window moved to (700, 500)
    // before settling, the dialog appears at (420, 288).
    main->move(700, 500);
    settle();
    ASSERT_TRUE(login->isVisible());
    EXPECT_EQ(login->pos(), QPoint(420, 288));
    EXPECT_EQ(login->focusWidget(), login->eLogin);
    QWidget* order[] = {login->eLogin, login->ePassword, login->Button3, login->Button4};
    // Walks the focus chain, skipping widgets that Tab cannot reach such as labels and the group
    // box, to check eLogin, ePassword, Button3 and Button4 in turn.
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
    login->eLogin->setText("owner");
    login->ePassword->setText("pw");
    login->ePassword->setFocus();
    // Neither key submits nor closes: the dialog stays, no request goes out and Login stays empty.
    QTest::keyClick(login->ePassword, Qt::Key_Return);
    QTest::keyClick(login->ePassword, Qt::Key_Escape);
    EXPECT_TRUE(login->isVisible());
    EXPECT_TRUE(peer.requests().empty());
    EXPECT_EQ(main->Login, "");
}

TEST_F(LoginDialog, FieldsKeepTheirTextAndNeverShowTheStoredLogin)
{
    startProgram();
    // Set before the dialog is shown, yet the login field stays blank.
    main->Login = "stored-login";
    settle();
    EXPECT_TRUE(login->eLogin->text().isEmpty());
    login->eLogin->setText("typed");
    login->close();
    EXPECT_FALSE(login->isVisible());
    EXPECT_EQ(main->Login, "stored-login");
    // InvalidLogin shows the dialog again with the text typed before it was closed.
    main->InvalidLogin();
    EXPECT_TRUE(login->isVisible());
    EXPECT_EQ(login->eLogin->text(), QStringLiteral("typed"));
}

TEST_F(LoginDialog, AccountButtonOpensTheHomePageAndStaysOpen)
{
    startProgram();
    settle();
    login->Button4->click();
    ASSERT_EQ(opened.size(), 1u);
    // Button4 opens the site's home page, which is the peer's base URL.
    EXPECT_EQ(opened[0], QUrl(QString::fromStdString(peer.baseUrl())));
    EXPECT_TRUE(login->isVisible());
}

TEST_F(LoginDialog, ARefusedPollWhileHiddenShowsTheDialogAlone)
{
    startProgram();
    settle();
    login->close();
    main->close();
    // The timer handler is called directly with both windows hidden; with no credentials the
    // refused poll brings up the dialog but not the main window.
    main->Timer1Timer(main->Timer1);
    EXPECT_TRUE(login->isVisible());
    EXPECT_FALSE(main->isVisible());
}
