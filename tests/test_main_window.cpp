/*
 * Checks TfrmMain through the WindowTest fixture. The tests cover its layout, first-run defaults,
 * the single initial load, closing to the tray versus Exit, how the window position and poll
 * period are stored and restored, tray icon clicks, the shell links, connectivity warnings and
 * failures while saving at Exit. The fixture saves and loads StoredSettings in a private settings
 * home, records each message box in boxes and each opened link in opened, and can run onMessageBox
 * while a box is up. It also drives a fake clock and a networkConnected flag and serves HTTP
 * through peer. Each test calls startProgram first and settle when queued events such as the first
 * paint must run; resetting main lets a test start the program again.
 */
#include "support/WindowFixture.h"

#include "platform/ImageView.h"
#include "platform/PeriodEdit.h"
#include "platform/TrayIcon.h"
#include "service/LoginClient.h"
#include "shell/SettingsStore.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QSystemTrayIcon>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>

using testing_support::WindowTest;

namespace {

// One row of the layout table. Controls are reached through functions of the window so one table
// can name any member; a nullptr text skips the text check, while "" demands empty text.
struct LayoutRow {
    const char* name;
    std::function<QWidget*(TfrmMain&)> control;
    std::function<QWidget*(TfrmMain&)> parent;
    QRect geometry;
    const char* text;  // nullptr: no text to compare
};

// Any type other than label, button or edit yields an empty string, so a "" row also passes for
// such a widget.
QString textOf(QWidget* w)
{
    if (auto* label = qobject_cast<QLabel*>(w))
        return label->text();
    if (auto* button = qobject_cast<QPushButton*>(w))
        return button->text();
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        return edit->text();
    return {};
}

// The same note sits on both tabs.
const char kNote[] =
    "This is a simple graph for your Brovanta account. To see the detailed statistics please visit";

}  // namespace

class MainWindow : public WindowTest {};

TEST_F(MainWindow, LayoutMatchesTheDesign)
{
    startProgram();
    TfrmMain& w = *main;
    // The home-page labels show the peer's base URL; home outlives rows, so the c_str pointers
    // taken from it stay valid.
    const std::string home = peer.baseUrl();
    const std::vector<LayoutRow> rows = {
        {"PageControl1", [](TfrmMain& m) { return m.PageControl1; }, [](TfrmMain& m) { return &m; }, {12, 10, 721, 519}, nullptr},
        {"Label7", [](TfrmMain& m) { return m.Label7; }, [](TfrmMain& m) { return m.TabSheet2; }, {76, 468, 425, 13}, kNote},
        {"Label6", [](TfrmMain& m) { return m.Label6; }, [](TfrmMain& m) { return m.TabSheet2; }, {512, 468, 118, 13}, home.c_str()},
        {"Panel1", [](TfrmMain& m) { return m.Panel1; }, [](TfrmMain& m) { return m.TabSheet2; }, {16, 14, 680, 445}, nullptr},
        {"IE1", [](TfrmMain& m) { return m.IE1; }, [](TfrmMain& m) { return m.Panel1; }, {20, 24, 640, 400}, nullptr},
        {"Label4", [](TfrmMain& m) { return m.Label4; }, [](TfrmMain& m) { return m.TabSheet3; }, {76, 468, 425, 13}, kNote},
        {"Label5", [](TfrmMain& m) { return m.Label5; }, [](TfrmMain& m) { return m.TabSheet3; }, {512, 468, 118, 13}, home.c_str()},
        {"Panel2", [](TfrmMain& m) { return m.Panel2; }, [](TfrmMain& m) { return m.TabSheet3; }, {16, 14, 680, 445}, nullptr},
        {"IE2", [](TfrmMain& m) { return m.IE2; }, [](TfrmMain& m) { return m.Panel2; }, {20, 24, 640, 400}, nullptr},
        {"Label3", [](TfrmMain& m) { return m.Label3; }, [](TfrmMain& m) { return &m; }, {12, 544, 167, 13}, "Poll period in minutes (0 if disabled):"},
        {"Edit1", [](TfrmMain& m) { return m.Edit1; }, [](TfrmMain& m) { return &m; }, {184, 540, 45, 21}, nullptr},
        {"UpDown1", [](TfrmMain& m) { return m.UpDown1; }, [](TfrmMain& m) { return &m; }, {229, 540, 15, 21}, nullptr},
        {"Button2", [](TfrmMain& m) { return m.Button2; }, [](TfrmMain& m) { return &m; }, {504, 540, 109, 25}, "Help"},
        {"Button1", [](TfrmMain& m) { return m.Button1; }, [](TfrmMain& m) { return &m; }, {624, 540, 109, 25}, "Refresh Graph"},
        {"RzStatusBar1", [](TfrmMain& m) { return m.RzStatusBar1; }, [](TfrmMain& m) { return &m; }, {0, 573, 745, 19}, nullptr},
        {"RzP1", [](TfrmMain& m) { return m.RzP1; }, [](TfrmMain& m) { return m.RzStatusBar1; }, {0, 0, 200, 19}, ""},
        {"RzP3", [](TfrmMain& m) { return m.RzP3; }, [](TfrmMain& m) { return m.RzStatusBar1; }, {200, 0, 100, 19}, "Elapsed: 0 min"},
        {"RzP2", [](TfrmMain& m) { return m.RzP2; }, [](TfrmMain& m) { return m.RzStatusBar1; }, {300, 0, 100, 19}, "Timer ON"},
        {"RzStatusPane1", [](TfrmMain& m) { return m.RzStatusPane1; }, [](TfrmMain& m) { return m.RzStatusBar1; }, {400, 0, 345, 19}, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QWidget* control = row.control(w);
        // Parents are checked as well as geometry: the pictures sit in panels, the panels and
        // labels on tab pages, and the panes in the status bar.
        EXPECT_EQ(control->parentWidget(), row.parent(w));
        EXPECT_EQ(control->geometry(), row.geometry);
        if (row.text) {
            EXPECT_EQ(textOf(control), QString::fromUtf8(row.text));
        }
    }

    EXPECT_EQ(w.windowTitle(), QStringLiteral("Brovanta Site Monitor v.1.0"));
    EXPECT_EQ(w.size(), QSize(745, 592));
    // Equal limits make the window a fixed size, and only the close button remains in the title
    // bar.
    EXPECT_EQ(w.minimumSize(), w.maximumSize());
    EXPECT_FALSE(w.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(w.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(w.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_EQ(w.font().pixelSize(), 11);

    ASSERT_EQ(w.PageControl1->count(), 2);
    EXPECT_EQ(w.PageControl1->tabText(0), QStringLiteral("Show Hits/Visitors"));
    EXPECT_EQ(w.PageControl1->tabText(1), QStringLiteral("Show Pages"));
    EXPECT_EQ(w.PageControl1->currentIndex(), 0);
    EXPECT_EQ(w.IE1->background(), QColor(Qt::black));
    // The first picture view is black; the second takes the palette's text colour.
    EXPECT_EQ(w.IE2->background(), w.palette().color(QPalette::WindowText));
    EXPECT_EQ(w.Label6->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(w.Label5->cursor().shape(), Qt::PointingHandCursor);

    // Tab order: the period field, the up-down, Refresh Graph, the tabs, Help.
    EXPECT_EQ(w.Edit1->nextInFocusChain(), w.UpDown1);
    QWidget* order[] = {w.Edit1, w.UpDown1, w.Button1, w.PageControl1, w.Button2};
    for (int i = 0; i + 1 < 5; ++i) {
        // The next control that takes the focus by Tab, its own inner parts aside.
        QWidget* next = order[i]->nextInFocusChain();
        // Skips widgets without Tab focus and the control's own children, such as the tab bar
        // inside PageControl1.
        while (next && (!(next->focusPolicy() & Qt::TabFocus) || order[i]->isAncestorOf(next)))
            next = next->nextInFocusChain();
        EXPECT_EQ(next, order[i + 1]) << "after control " << i;
    }

    // The tray icon and its menu.
    EXPECT_EQ(w.LMDTrayIcon1->Hint(), QStringLiteral("Brovanta"));
    // The tray menu holds exactly Show and Exit, in that order.
    const auto items = w.PopupMenu1->actions();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0]->text(), QStringLiteral("Show"));
    EXPECT_EQ(items[1]->text(), QStringLiteral("Exit"));
}

TEST_F(MainWindow, FirstRunStartsAtTheOriginWithPollingEvery15Minutes)
{
    startProgram();
    // With no stored settings the window opens at (0, 0), polls every 15 minutes, has no session
    // id and no pictures, and IdHTTP1's Tag starts at -1.
    EXPECT_EQ(main->pos(), QPoint(0, 0));
    EXPECT_EQ(main->Edit1->text(), QStringLiteral("15"));
    EXPECT_EQ(main->focusWidget(), main->Edit1);
    EXPECT_EQ(main->SID, "N/A");
    EXPECT_EQ(main->IdHTTP1->Tag, -1);
    EXPECT_FALSE(main->ExitRequested);
    EXPECT_TRUE(main->isVisible());
    EXPECT_EQ(main->IE1->pictureWidth(), 0);
    EXPECT_EQ(main->IE2->pictureWidth(), 0);
}

TEST_F(MainWindow, InitialLoadStartsOnceAfterTheFirstPaintAndShowsTheLoginDialog)
{
    startProgram();
    // Tag counts initial loads: 0 right after start, 1 once the first paint has run, and still 1
    // after a later repaint, which sends nothing.
    EXPECT_EQ(main->Tag, 0);
    settle();
    EXPECT_EQ(main->Tag, 1);
    // No credentials: no request, no warning, the dialog, and "OK".
    EXPECT_TRUE(peer.requests().empty());
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(login->isVisible());
    EXPECT_EQ(statusText(), "OK");
    main->repaint();
    settle();
    EXPECT_TRUE(peer.requests().empty());
}

TEST_F(MainWindow, APollWhileTheStartUpWarningIsOpenShowsTheLoginDialog)
{
    // A machine that starts the program before its network is up: the
    // connectivity warning stays open past the first poll.
    saveSettings(StoredSettings{0, 0, 1, "owner", "pw"});
    // The settings are stored in the order top, left, period, login, password, as in the position
    // test, so the row above stores a 1-minute period with credentials.
    networkConnected = false;
    bool polledInsideTheWarning = false;
    // Runs each time a box is recorded. Only the connectivity warning advances the clock by 60000,
    // making the 1-minute poll fall due while that box is still open.
    onMessageBox = [&] {
        if (boxes.back().caption == QStringLiteral("Active internet connection not found")) {
            clock.advance(60000);
            polledInsideTheWarning = true;
        }
    };
    startProgram();
    ASSERT_TRUE(polledInsideTheWarning);
    // The poll held no token: the refusal path showed the dialog, silently.
    EXPECT_TRUE(login->isVisible());
    ASSERT_EQ(boxes.size(), 1u);
    // The poll left IdHTTP1's Tag at 0, and no second box appeared.
    EXPECT_EQ(main->IdHTTP1->Tag, 0);
    EXPECT_TRUE(peer.requests().empty());
}

TEST_F(MainWindow, CloseHidesTheWindowAndIsRefusedUnlessExit)
{
    startProgram();
    main->move(5, 6);
    QSignalSpy ended(main.get(), &TfrmMain::programEnded);
    // close() returns false: the close is refused, yet the window is hidden and programEnded is
    // not sent.
    EXPECT_FALSE(main->close());
    EXPECT_FALSE(main->isVisible());
    EXPECT_EQ(ended.count(), 0);
    // Nothing has been stored, so the move to (5, 6) was not saved.
    StoredSettings stored;
    loadSettings(stored);
    EXPECT_EQ(stored.WinLeft, 0) << "closing to the tray saves nothing";
}

TEST_F(MainWindow, ExitWhileHiddenSavesTheLastPositionAndEnds)
{
    startProgram();
    main->move(-1200, 80);
    main->Login = "owner";
    main->Password = "s3cret";
    // Exit is chosen while the window is hidden, and the position it had before hiding is saved.
    main->close();
    QSignalSpy ended(main.get(), &TfrmMain::programEnded);
    main->Exit1->trigger();
    EXPECT_EQ(ended.count(), 1);
    EXPECT_TRUE(main->ExitRequested);

    StoredSettings stored;
    loadSettings(stored);
    EXPECT_EQ(stored.WinLeft, -1200);
    EXPECT_EQ(stored.WinTop, 80);
    EXPECT_EQ(stored.PollMinutes, 15);
    EXPECT_EQ(stored.Login, "owner");
    EXPECT_EQ(stored.Password, "s3cret");
}

TEST_F(MainWindow, RestartComesBackWhereExitLeftIt)
{
    startProgram();
    main->move(-1200, 80);
    main->Edit1->setText("0");  // polling off keeps the last period for the next run
    main->Exit1->trigger();
    // Destroying the window ends this run, so startProgram can build a new one from the stored
    // settings.
    main.reset();

    startProgram();
    // A period of 0 at Exit left the stored 15, so the timer is on again.
    EXPECT_EQ(main->pos(), QPoint(-1200, 80));
    EXPECT_EQ(main->Edit1->text(), QStringLiteral("15"));
    EXPECT_EQ(main->RzP2->Caption(), QStringLiteral("Timer ON"));
}

TEST_F(MainWindow, AStoredPositionOutsideEveryScreenOpensOnThePrimaryScreen)
{
    ASSERT_EQ(QGuiApplication::screens().size(), 2) << "runs with a primary screen and one to its left";
    struct Case { QPoint stored; QPoint opened; };
    // A stored position is used while any part of the window lies on a screen; otherwise the
    // window opens at (0, 0).
    const Case cases[] = {
        {{-1200, 80}, {-1200, 80}},      // on the left-hand monitor
        {{1200, 1000}, {1200, 1000}},    // mostly off the primary screen, a corner still on it
        {{-100000, 0}, {0, 0}},          // a monitor since removed
        {{1536, 0}, {0, 0}},             // right of a 1280-wide screen
        {{-1200, 2000}, {0, 0}},         // below both screens
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.stored.x() << "," << c.stored.y());
        saveSettings(StoredSettings{c.stored.y(), c.stored.x(), 15, "", ""});
        startProgram();
        EXPECT_EQ(main->pos(), c.opened);
        EXPECT_EQ(main->WinLeft, c.stored.x()) << "the stored value itself is kept";
        // Each case starts the program anew from its own stored settings.
        main.reset();
    }
}

TEST_F(MainWindow, RightPressOnTheTrayIconOpensTheMenuWherePressedAndClicksDoNothing)
{
    startProgram();
    auto* icon = main->findChild<QSystemTrayIcon*>();
    ASSERT_NE(icon, nullptr);
    // Only Context opens the menu, at the cursor; Trigger, DoubleClick and MiddleClick do nothing.
    QCursor::setPos(120, 200);
    emit icon->activated(QSystemTrayIcon::Trigger);
    emit icon->activated(QSystemTrayIcon::DoubleClick);
    emit icon->activated(QSystemTrayIcon::MiddleClick);
    EXPECT_FALSE(main->PopupMenu1->isVisible());
    emit icon->activated(QSystemTrayIcon::Context);
    EXPECT_TRUE(main->PopupMenu1->isVisible());
    EXPECT_EQ(main->PopupMenu1->geometry().topLeft(), QPoint(120, 200));
    // Hides the popup so it does not stay open after the test.
    main->PopupMenu1->hide();
}

TEST_F(MainWindow, ShowBringsAHiddenWindowBack)
{
    startProgram();
    main->hide();
    main->Restore1->trigger();
    EXPECT_TRUE(main->isVisible());
}

TEST_F(MainWindow, ShowLeavesAVisibleWindowWhereItIsInTheStack)
{
    startProgram();
    settle();
    ASSERT_TRUE(login->isVisible());
    login->activateWindow();
    settle();
    // The login dialog is made the active window first, so the test can see whether Show takes
    // activation away from it.
    ASSERT_EQ(QApplication::activeWindow(), login);
    main->Restore1->trigger();
    settle();
    EXPECT_TRUE(main->isVisible());
    EXPECT_EQ(QApplication::activeWindow(), login) << "Show does not bring a visible window to the front";
}

TEST_F(MainWindow, ConnectivityWarningAtStartUpWhenNoNetwork)
{
    networkConnected = false;
    startProgram();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("This program requires an active Internet connection. Please check "
                                            "internet connection and try run this program again."));
    EXPECT_EQ(boxes[0].caption, QStringLiteral("Active internet connection not found"));
    // A warning icon, unlike the error icon used for failure reports.
    EXPECT_EQ(boxes[0].flags, platform::MB_ICONWARNING);
}

TEST_F(MainWindow, ConnectivityCheckRunsOnlyWhenTheFocusComesFromTheLoginDialog)
{
    networkConnected = false;
    startProgram();
    boxes.clear();
    // From another application, or a closed message box: the main window stays the last one.
    main->programWindowActivated(main.get());
    EXPECT_TRUE(boxes.empty());
    // The login dialog had the focus, then the main window takes it back.
    main->programWindowActivated(login);
    main->programWindowActivated(main.get());
    EXPECT_EQ(boxes.size(), 1u);
    // A second activation of the main window right after the first finds the main window already
    // last, so no new check runs.
    main->programWindowActivated(main.get());
    EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(MainWindow, ClosingTheLoginDialogReturnsTheFocusAndChecksConnectivity)
{
    networkConnected = false;
    startProgram();
    settle();
    ASSERT_TRUE(login->isVisible());
    // Marks the login dialog as the window last active and drops the start-up warning, so any box
    // seen next comes from closing the dialog.
    main->programWindowActivated(login);
    boxes.clear();
    login->close();
    EXPECT_FALSE(login->isVisible());
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(peer.requests().empty());
}

TEST_F(MainWindow, HelpAndHomePageLinksOpenThroughTheShell)
{
    startProgram();
    main->Button2->click();
    QTest::mouseClick(main->Label6, Qt::LeftButton);
    // Label5 lies on the second tab, which is shown before clicking it.
    main->PageControl1->setCurrentIndex(1);
    QTest::mouseClick(main->Label5, Qt::LeftButton);
    ASSERT_EQ(opened.size(), 3u);
    // Help opens help.htm in the current directory as a local file; both home-page labels open the
    // peer's base URL.
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(QDir::current().absoluteFilePath("help.htm")));
    EXPECT_EQ(opened[1], QUrl(QString::fromStdString(peer.baseUrl())));
    EXPECT_EQ(opened[2], QUrl(QString::fromStdString(peer.baseUrl())));
}

TEST_F(MainWindow, ExitWithAKeyThatCannotBeOpenedEndsWithoutAReport)
{
    startProgram();
    // The settings folder is a plain file: the key file cannot be written.
    const QString config = settingsHome.path() + "/config";
    // Replaces the program's settings folder under the config home with a plain file of the same
    // name.
    QDir(config + "/Brovanta").removeRecursively();
    QFile blocker(config + "/Brovanta");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    QSignalSpy ended(main.get(), &TfrmMain::programEnded);
    main->Exit1->trigger();
    // A key that cannot be opened at Exit saves nothing, reports nothing, and ends.
    EXPECT_EQ(ended.count(), 1);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(MainWindow, AValueThatCannotBeWrittenAtExitIsReportedAndExitCanBeChosenAgain)
{
    startProgram();
    main->Password = "pw";
    // The password's protection key cannot be made: its folder sits under a plain file.
    const QString blocked = settingsHome.path() + "/not-a-folder";
    QFile blocker(blocked);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Kept so the data home can be restored before the second Exit.
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", (blocked + "/data").toUtf8());

    QSignalSpy ended(main.get(), &TfrmMain::programEnded);
    main->Exit1->trigger();
    ASSERT_EQ(boxes.size(), 1u);
    // No full stop follows the closing quote, as FailureReportText does for such messages.
    EXPECT_EQ(boxes[0].text, QStringLiteral("Failed to set data for 'password'"));
    EXPECT_EQ(boxes[0].flags, platform::MB_ICONERROR);
    // The program stays running and hidden, with ExitRequested still set, so Exit can be chosen
    // again.
    EXPECT_EQ(ended.count(), 0);
    EXPECT_TRUE(main->ExitRequested);
    EXPECT_FALSE(main->isVisible());

    qputenv("XDG_DATA_HOME", dataHome);
    // With the data home restored, the second Exit seals and stores the password and ends.
    main->Exit1->trigger();
    EXPECT_EQ(ended.count(), 1);
    StoredSettings stored;
    loadSettings(stored);
    EXPECT_EQ(stored.Password, "pw");
}

TEST_F(MainWindow, EndOfSessionSavesLikeExit)
{
    startProgram();
    main->move(33, 44);
    QSignalSpy ended(main.get(), &TfrmMain::programEnded);
    // EndSession saves the position as Exit does and ends the program.
    main->EndSession();
    EXPECT_EQ(ended.count(), 1);
    StoredSettings stored;
    loadSettings(stored);
    EXPECT_EQ(stored.WinLeft, 33);
    EXPECT_EQ(stored.WinTop, 44);
}
