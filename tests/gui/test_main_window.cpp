#include "support/WindowFixture.h"

#include "gui/ImageView.h"
#include "gui/PeriodField.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <qpa/qwindowsysteminterface.h>

#include <map>

using namespace testing_support;

namespace {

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

const char kNote[] = "This is a simple graph for your Brovanta account. To see the detailed statistics please visit";

}  // namespace

class MainWindow : public WindowTest {
protected:
    QMenu* trayMenu() const { return control<QMenu>("trayMenu"); }
    QAction* trayItem(const char* text) const
    {
        for (QAction* action : trayMenu()->actions())
            if (action->text() == QLatin1String(text))
                return action;
        ADD_FAILURE() << "no tray menu item " << text;
        return nullptr;
    }
    // The program's windows, as the desktop reports the keyboard focus.
    void focusDialog() { QApplication::setActiveWindow(login()); }
};

TEST_F(MainWindow, LayoutMatchesTheDesign)
{
    startProgram();
    const QString home = QString::fromStdString(peer.baseUrl());
    struct Row {
        const char* name;
        const char* parent;
        QRect geometry;
        const char* text;
    };
    const std::string homeText = home.toStdString();
    const Row rows[] = {
        {"graphTabs", nullptr, {12, 10, 721, 519}, nullptr},
        {"hitsNote", "hitsTab", {76, 468, 425, 13}, kNote},
        {"hitsHomePageLink", "hitsTab", {}, homeText.c_str()},
        {"hitsPanel", "hitsTab", {16, 14, 680, 445}, nullptr},
        {"hitsView", "hitsPanel", {20, 24, 640, 400}, nullptr},
        {"pagesNote", "pagesTab", {76, 468, 425, 13}, kNote},
        {"pagesHomePageLink", "pagesTab", {}, homeText.c_str()},
        {"pagesPanel", "pagesTab", {16, 14, 680, 445}, nullptr},
        {"pagesView", "pagesPanel", {20, 24, 640, 400}, nullptr},
        {"periodLabel", nullptr, {12, 544, 167, 13}, "Poll period in minutes (0 if disabled):"},
        {"periodField", nullptr, {184, 540, 45, 21}, "15"},
        {"periodStepper", nullptr, {229, 540, 15, 21}, nullptr},
        {"helpButton", nullptr, {504, 540, 109, 25}, "Help"},
        {"refreshButton", nullptr, {624, 540, 109, 25}, "Refresh Graph"},
        {"statusBar", nullptr, {0, 573, 745, 19}, nullptr},
        {"workPane", "statusBar", {0, 0, 200, 19}, ""},
        {"elapsedPane", "statusBar", {200, 0, 100, 19}, "Elapsed: 0 min"},
        {"timerStatePane", "statusBar", {300, 0, 100, 19}, "Timer ON"},
        {"sparePane", "statusBar", {400, 0, 345, 19}, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QWidget* widget = control(row.name);
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->parentWidget(), row.parent ? control(row.parent) : main.get());
        if (row.geometry.isValid()) {
            EXPECT_EQ(widget->geometry(), row.geometry);
        }
        if (row.text) {
            EXPECT_EQ(textOf(widget), QString::fromUtf8(row.text));
        }
    }

    EXPECT_EQ(main->windowTitle(), QStringLiteral("Brovanta Site Monitor v.1.0"));
    EXPECT_EQ(main->size(), QSize(745, 592));
    EXPECT_EQ(main->minimumSize(), main->maximumSize());
    EXPECT_FALSE(main->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(main->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(main->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_EQ(main->font().pixelSize(), 11);
    EXPECT_FALSE(main->windowIcon().isNull());

    auto* tabs = control<QTabWidget>("graphTabs");
    ASSERT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("Show Hits/Visitors"));
    EXPECT_EQ(tabs->tabText(1), QStringLiteral("Show Pages"));
    EXPECT_EQ(tabs->currentIndex(), 0);
    // Before any graph, each view shows its background: black, and the window-text colour.
    const auto shownAt = [this](const char* view) {
        return control<gui::ImageView>(view)->viewport()->grab().toImage().pixelColor(100, 100);
    };
    EXPECT_EQ(shownAt("hitsView"), QColor(Qt::black));
    EXPECT_EQ(shownAt("pagesView"), main->palette().color(QPalette::WindowText));
    // Each link where the design puts it, as wide as its address (the
    // peer's, longer than the service's own) and within its tab.
    for (const char* name : {"hitsHomePageLink", "pagesHomePageLink"}) {
        SCOPED_TRACE(name);
        auto* link = control<QLabel>(name);
        EXPECT_EQ(link->pos(), QPoint(512, 468));
        EXPECT_EQ(link->height(), 13);
        EXPECT_GE(link->width(), link->fontMetrics().horizontalAdvance(link->text()));
        EXPECT_LE(link->geometry().right(), link->parentWidget()->width());
        EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
        // Blue, underlined, in the window's font.
        EXPECT_EQ(link->font().pixelSize(), 11);
        EXPECT_TRUE(link->font().underline());
        const QImage drawn = link->grab().toImage();
        bool blue = false;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x)
                blue = blue || drawn.pixelColor(x, y) == QColor(Qt::blue);
        EXPECT_TRUE(blue);
    }

    // Tab order: the period field, its stepper, Refresh Graph, the tabs, Help.
    QWidget* order[] = {control("periodField"), control("periodStepper"), control("refreshButton"), tabs,
                        control("helpButton")};
    for (int i = 0; i + 1 < 5; ++i) {
        // The next control that takes the focus by Tab, its own inner parts aside.
        QWidget* next = order[i]->nextInFocusChain();
        while (next && (!(next->focusPolicy() & Qt::TabFocus) || order[i]->isAncestorOf(next)))
            next = next->nextInFocusChain();
        EXPECT_EQ(next, order[i + 1]) << "after control " << i;
    }

    // The tray icon and its menu.
    auto* icon = main->findChild<QSystemTrayIcon*>();
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->toolTip(), QStringLiteral("Brovanta"));
    const auto items = trayMenu()->actions();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0]->text(), QStringLiteral("Show"));
    EXPECT_EQ(items[1]->text(), QStringLiteral("Exit"));
}

TEST_F(MainWindow, AFirstRunStartsAtTheOriginWithTheFocusOnThePeriodField)
{
    startProgram();
    EXPECT_EQ(main->pos(), QPoint(0, 0));
    EXPECT_EQ(main->focusWidget(), control("periodField"));
    EXPECT_TRUE(main->isVisible());
    EXPECT_EQ(control<gui::ImageView>("hitsView")->pictureWidth(), 0);
    EXPECT_EQ(control<gui::ImageView>("pagesView")->pictureWidth(), 0);
}

TEST_F(MainWindow, TheInitialLoadStartsOnceAfterTheFirstPaintAndShowsTheLoginDialog)
{
    startProgram();
    EXPECT_EQ(login(), nullptr) << "the dialog is built when the program first asks for credentials";
    settle();
    // No credentials: no request, no warning, the dialog, and "OK".
    EXPECT_TRUE(peer.requests().empty());
    EXPECT_TRUE(desktop.messages.empty());
    EXPECT_TRUE(loginShown());
    EXPECT_EQ(statusText(), "OK");
    login()->hide();
    main->repaint();
    settle();
    EXPECT_FALSE(loginShown()) << "a later paint loads nothing";
}

// The repaints of the first load are merged where nothing visible changes,
// but the request that waits is named on screen: what the window shows (its
// backing store, as the platform has it) is the pane's "Connecting to <host>"
// while the service holds the token request unanswered.
TEST_F(MainWindow, TheWorkPaneShowsConnectingOnScreenWhileTheTokenRequestWaits)
{
    PeerReply held;
    held.silent = true;
    peer.reply(held);
    startWith({0, 0, 15, "owner", "pw"});
    QElapsedTimer guard;  // only stops a test whose request never comes
    guard.start();
    while (peer.requests().empty() && guard.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    ASSERT_EQ(peer.requests().size(), 1u);
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();  // the paints the event loop owes
    ASSERT_TRUE(busy()) << "the token request still waits";

    auto* pane = control<QLabel>("workPane");
    EXPECT_EQ(pane->text(), QStringLiteral("Connecting to 127.0.0.1:%1").arg(peer.port()));
    const QRect paneInWindow(pane->mapTo(main.get(), QPoint(0, 0)), pane->size());
    const QImage onScreen = main->screen()->grabWindow(main->winId()).toImage();
    ASSERT_FALSE(onScreen.isNull());
    EXPECT_TRUE(onScreen.copy(paneInWindow).convertToFormat(QImage::Format_RGB32)
                == pane->grab().toImage().convertToFormat(QImage::Format_RGB32))
        << "the pane on screen is not yet drawn with its text";
}

namespace {

// Counts the paints a widget receives.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        paints += event->type() == QEvent::Paint;
        return false;
    }
};

}  // namespace

// From start to both graphs, what does not change is drawn once: the tab
// widget is laid out before the window is first drawn, and the hits view,
// empty from the start, is drawn again only for its graph.
TEST_F(MainWindow, TheFirstLoadDrawsTheTabsOnceAndTheHitsViewAgainOnlyForItsGraph)
{
    peer.reply(httpResponse(200, "token-1"));
    peer.reply(httpResponse(200, pngPicture(64, 40)));
    peer.reply(httpResponse(200, pngPicture(32, 20)));
    startWith({0, 0, 15, "owner", "pw"});  // shown; drawn once the event loop runs
    PaintCounter tabs(control("graphTabs"));
    PaintCounter hits(control<gui::ImageView>("hitsView")->viewport());
    // The window is drawn before the rest of what showing it posted, as on
    // X11, where the server's expose comes in first.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateLater);
    QWindowSystemInterface::flushWindowSystemEvents();
    settle();
    ASSERT_EQ(control<gui::ImageView>("hitsView")->pictureWidth(), 64);
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();  // the paint of the graph
    EXPECT_EQ(tabs.paints, 1);
    EXPECT_EQ(hits.paints, 2);
}

// A machine that starts the program before its network is up: the
// connectivity warning stays open past the first poll.
TEST_F(MainWindow, APollWhileTheStartUpWarningIsOpenShowsTheLoginDialog)
{
    settingsStore->save({0, 0, 1, "owner", "pw"});
    desktop.networkConnected = false;
    startProgram();
    ASSERT_TRUE(desktop.messageOpen());
    ASSERT_EQ(desktop.openMessage().caption, QStringLiteral("Active internet connection not found"));
    desktop.clock.advance(60000);
    EXPECT_TRUE(loginShown());
    EXPECT_EQ(desktop.messages.size(), 1u) << "the first refusal is silent";
    EXPECT_TRUE(peer.requests().empty());
}

TEST_F(MainWindow, CloseHidesTheWindowAndIsRefusedUnlessExit)
{
    startProgram();
    main->move(5, 6);
    EXPECT_FALSE(main->close());
    EXPECT_FALSE(main->isVisible());
    EXPECT_EQ(desktop.programEnded, 0);
    EXPECT_EQ(saved().windowLeft, 0) << "closing to the tray saves nothing";
}

TEST_F(MainWindow, ExitWhileHiddenSavesTheLastPositionAndEnds)
{
    startWith({0, 0, 15, "owner", "s3cret"});
    main->move(-1200, 80);
    main->close();
    trayItem("Exit")->trigger();
    EXPECT_EQ(desktop.programEnded, 1);

    const settings::StoredSettings stored = saved();
    EXPECT_EQ(stored.windowLeft, -1200);
    EXPECT_EQ(stored.windowTop, 80);
    EXPECT_EQ(stored.pollMinutes, 15);
    EXPECT_EQ(stored.login, "owner");
    EXPECT_EQ(stored.password, "s3cret");
}

TEST_F(MainWindow, ARestartComesBackWhereExitLeftIt)
{
    startProgram();
    main->move(-1200, 80);
    control<QLineEdit>("periodField")->setText("0");  // polling off keeps the last period for the next run
    trayItem("Exit")->trigger();

    startProgram();
    EXPECT_EQ(main->pos(), QPoint(-1200, 80));
    EXPECT_EQ(control<QLineEdit>("periodField")->text(), QStringLiteral("15"));
    EXPECT_EQ(control<QLabel>("timerStatePane")->text(), QStringLiteral("Timer ON"));
}

TEST_F(MainWindow, AStoredPositionOutsideEveryScreenOpensOnThePrimaryScreen)
{
    ASSERT_EQ(QGuiApplication::screens().size(), 2) << "runs with a primary screen and one to its left";
    struct Case {
        QPoint stored;
        QPoint opened;
    };
    const Case cases[] = {
        {{-1200, 80}, {-1200, 80}},    // on the left-hand monitor
        {{1200, 1000}, {1200, 1000}},  // mostly off the primary screen, a corner still on it
        {{-100000, 0}, {0, 0}},        // a monitor since removed
        {{1536, 0}, {0, 0}},           // right of a 1280-wide screen
        {{-1200, 2000}, {0, 0}},       // below both screens
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.stored.x() << "," << c.stored.y());
        startWith({c.stored.y(), c.stored.x(), 15, "", ""});
        EXPECT_EQ(main->pos(), c.opened);
    }
}

TEST_F(MainWindow, RightPressOnTheTrayIconOpensTheMenuWherePressedAndClicksDoNothing)
{
    startProgram();
    auto* icon = main->findChild<QSystemTrayIcon*>();
    ASSERT_NE(icon, nullptr);
    QCursor::setPos(120, 200);
    emit icon->activated(QSystemTrayIcon::Trigger);
    emit icon->activated(QSystemTrayIcon::DoubleClick);
    emit icon->activated(QSystemTrayIcon::MiddleClick);
    settle();
    EXPECT_FALSE(trayMenu()->isVisible());
    emit icon->activated(QSystemTrayIcon::Context);
    EXPECT_TRUE(QTest::qWaitFor([&] { return trayMenu()->isVisible(); })) << "the menu opens from the event loop";
    EXPECT_EQ(trayMenu()->geometry().topLeft(), QPoint(120, 200));
    trayMenu()->hide();
}

TEST_F(MainWindow, ShowBringsAHiddenWindowBack)
{
    startProgram();
    main->hide();
    trayItem("Show")->trigger();
    EXPECT_TRUE(main->isVisible());
}

TEST_F(MainWindow, ShowLeavesAVisibleWindowWhereItIsInTheStack)
{
    startProgram();
    settle();
    ASSERT_TRUE(loginShown());
    login()->activateWindow();
    settle();
    ASSERT_EQ(QApplication::activeWindow(), login());
    trayItem("Show")->trigger();
    settle();
    EXPECT_TRUE(main->isVisible());
    EXPECT_EQ(QApplication::activeWindow(), login()) << "Show does not bring a visible window to the front";
}

TEST_F(MainWindow, ConnectivityWarningAtStartUpWhenNoNetwork)
{
    desktop.networkConnected = false;
    startProgram();
    ASSERT_EQ(desktop.messages.size(), 1u);
    EXPECT_EQ(desktop.messages[0].text,
              QStringLiteral("This program requires an active Internet connection. "
                             "Please check internet connection and try run this "
                             "program again."));
    EXPECT_EQ(desktop.messages[0].caption, QStringLiteral("Active internet connection not found"));
    EXPECT_EQ(desktop.messages[0].icon, desktop::MessageIcon::Warning);
}

TEST_F(MainWindow, TheConnectivityCheckRunsOnlyWhenTheFocusComesFromTheLoginDialog)
{
    desktop.networkConnected = false;
    startProgram();
    settle();
    ASSERT_TRUE(loginShown());  // the initial load showed the dialog, which has the focus
    desktop.messages.clear();
    // The main window takes the focus back from the dialog: the check runs.
    QApplication::setActiveWindow(main.get());
    settle();
    EXPECT_EQ(desktop.messages.size(), 1u);
    // From another application, or after a message box: the main window was the last one.
    QApplication::setActiveWindow(nullptr);
    settle();
    QApplication::setActiveWindow(main.get());
    settle();
    EXPECT_EQ(desktop.messages.size(), 1u);
    // The user worked in the dialog, then clicks the main window.
    QApplication::setActiveWindow(login());
    settle();
    QApplication::setActiveWindow(main.get());
    settle();
    EXPECT_EQ(desktop.messages.size(), 2u);
}

TEST_F(MainWindow, ClosingTheLoginDialogReturnsTheFocusAndChecksConnectivity)
{
    desktop.networkConnected = false;
    startProgram();
    settle();
    ASSERT_TRUE(loginShown());
    QApplication::setActiveWindow(login());
    settle();
    desktop.messages.clear();
    login()->close();
    EXPECT_FALSE(loginShown());
    EXPECT_EQ(desktop.messages.size(), 1u);
    EXPECT_TRUE(peer.requests().empty());
}

TEST_F(MainWindow, HelpAndHomePageLinksOpenThroughTheShell)
{
    startProgram();
    control<QPushButton>("helpButton")->click();
    QTest::mouseClick(control("hitsHomePageLink"), Qt::LeftButton);
    control<QTabWidget>("graphTabs")->setCurrentIndex(1);
    QTest::mouseClick(control("pagesHomePageLink"), Qt::LeftButton);
    ASSERT_EQ(desktop.opened.size(), 3u);
    EXPECT_EQ(desktop.opened[0], QUrl::fromLocalFile(QDir::current().absoluteFilePath("help.htm")));
    EXPECT_EQ(desktop.opened[1], QUrl(QString::fromStdString(peer.baseUrl())));
    EXPECT_EQ(desktop.opened[2], QUrl(QString::fromStdString(peer.baseUrl())));
}

TEST_F(MainWindow, ExitWithAKeyThatCannotBeOpenedEndsWithoutAReport)
{
    startProgram();
    // The settings folder is a plain file: the key file cannot be written.
    const QString config = settingsHome.path() + "/config";
    QDir(config + "/Brovanta").removeRecursively();
    QFile blocker(config + "/Brovanta");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    trayItem("Exit")->trigger();
    // A key that cannot be opened at Exit saves nothing, reports nothing, and ends.
    EXPECT_EQ(desktop.programEnded, 1);
    EXPECT_TRUE(desktop.messages.empty());
}

TEST_F(MainWindow, AValueThatCannotBeWrittenAtExitIsReportedAndExitCanBeChosenAgain)
{
    startWith({0, 0, 15, "owner", "pw"});
    // The password's protection key cannot be read or made: its data folder is a plain file.
    const QString data = settingsHome.path() + "/data";
    QDir(data).removeRecursively();
    QFile blocker(data);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    trayItem("Exit")->trigger();
    ASSERT_EQ(desktop.messages.size(), 1u);
    EXPECT_EQ(desktop.messages[0].text, QStringLiteral("Failed to set data for 'password'"));
    EXPECT_EQ(desktop.messages[0].icon, desktop::MessageIcon::Error);
    EXPECT_EQ(desktop.programEnded, 0);
    EXPECT_FALSE(main->isVisible());

    ASSERT_TRUE(QFile::remove(data));
    trayItem("Exit")->trigger();
    EXPECT_EQ(desktop.programEnded, 1);
    EXPECT_EQ(saved().password, "pw");
}

TEST_F(MainWindow, TheEndOfTheSessionSavesLikeExit)
{
    startProgram();
    main->move(33, 44);
    monitor->endSession();
    EXPECT_EQ(desktop.programEnded, 1);
    EXPECT_EQ(saved().windowLeft, 33);
    EXPECT_EQ(saved().windowTop, 44);
}

// The period field and its stepper, as the user works them.
TEST_F(MainWindow, TypedKeysReachThePeriodFieldOnlyWhenTheyPassTheFilter)
{
    startWith({0, 0, 0, "", ""});
    auto* field = control<QLineEdit>("periodField");
    field->setFocus();
    field->selectAll();
    QSignalSpy changes(field, &QLineEdit::textChanged);
    QTest::keyClicks(field, "1a -5");
    EXPECT_EQ(field->text(), QStringLiteral("15"));
    EXPECT_EQ(changes.count(), 2) << "each passing character is one change";
    EXPECT_EQ(control<QLabel>("timerStatePane")->text(), QStringLiteral("Timer ON"));

    QGuiApplication::clipboard()->setText("99");
    field->selectAll();
    const std::tuple<Qt::Key, Qt::KeyboardModifiers, const char*> dropped[] = {
        {Qt::Key_Return, Qt::NoModifier, "\r"},   {Qt::Key_Escape, Qt::NoModifier, "\x1b"},
        {Qt::Key_C, Qt::ControlModifier, "\x03"}, {Qt::Key_V, Qt::ControlModifier, "\x16"},
        {Qt::Key_X, Qt::ControlModifier, "\x18"}, {Qt::Key_Z, Qt::ControlModifier, "\x1a"},
    };
    for (const auto& [key, modifiers, text] : dropped)
        QTest::keyClick(field, key, modifiers);
    EXPECT_EQ(field->text(), QStringLiteral("15"));
    EXPECT_EQ(changes.count(), 2);

    // Delete, with the text X11 gives it, edits the field and so the period.
    field->setCursorPosition(0);
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier, QStringLiteral("\x7f"));
    QApplication::sendEvent(field, &del);
    EXPECT_EQ(field->text(), QStringLiteral("5"));
    desktop.clock.advance(5 * 60000);
    EXPECT_EQ(control<QLabel>("elapsedPane")->text(), QStringLiteral("Elapsed: 0 min")) << "a poll at 5 minutes";
}

TEST_F(MainWindow, TheStepperStepsThePlainDigitsAndStopsAtItsBounds)
{
    startWith({0, 0, 0, "", ""});
    auto* field = control<QLineEdit>("periodField");
    auto* up = control<QToolButton>("stepUp");
    auto* down = control<QToolButton>("stepDown");
    field->setText("999");
    up->click();
    EXPECT_EQ(field->text(), QStringLiteral("1000"));

    field->setText("1440");
    QSignalSpy changes(field, &QLineEdit::textChanged);
    up->click();
    EXPECT_EQ(field->text(), QStringLiteral("1440"));
    EXPECT_EQ(changes.count(), 0);

    field->setText("0");
    changes.clear();
    down->click();
    EXPECT_EQ(field->text(), QStringLiteral("0"));
    EXPECT_EQ(changes.count(), 0);

    // The Up and Down keys in the field step too.
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Up);
    QTest::keyClick(field, Qt::Key_Up);
    QTest::keyClick(field, Qt::Key_Down);
    EXPECT_EQ(field->text(), QStringLiteral("1"));

    // A typed number beyond the range is brought to the bound first.
    field->setText("2000");
    up->click();
    EXPECT_EQ(field->text(), QStringLiteral("1440"));
}

// Each link opens the home page once for a click of the left button; other
// buttons do nothing, and a double click is a single click.
TEST_F(MainWindow, TheHomePageLinksOpenOnALeftClickOnly)
{
    startProgram();
    auto* link = control("hitsHomePageLink");
    QTest::mouseClick(link, Qt::RightButton);
    QTest::mouseClick(link, Qt::MiddleButton);
    EXPECT_TRUE(desktop.opened.empty());
    // A double click as the platform delivers it: press, release, then a
    // double-click press and its release.
    QTest::mouseClick(link, Qt::LeftButton);
    QTest::mouseDClick(link, Qt::LeftButton);
    QTest::mouseRelease(link, Qt::LeftButton);
    EXPECT_EQ(desktop.opened.size(), 1u);
    QTest::mousePress(link, Qt::LeftButton);
    QTest::mouseRelease(link, Qt::LeftButton, {}, QPoint(-5, -5));  // released off the link
    EXPECT_EQ(desktop.opened.size(), 1u);
}

// The keyboard alone reaches every control, in the order they are read: Tab
// goes from the period field on through the visible tab's link and wraps,
// Shift+Tab goes back, and each control shows that it has the focus.
TEST_F(MainWindow, TabReachesEveryControlInOrderAndEachShowsItsFocus)
{
    startProgram();
    QApplication::setActiveWindow(main.get());
    QWidget* tabBar = control<QTabWidget>("graphTabs")->findChild<QTabBar*>();
    const auto named = [&](const char* name) { return qstrcmp(name, "tab bar") == 0 ? tabBar : control(name); };
    const char* const forward[] = {"periodStepper",    "refreshButton", "tab bar",
                                   "hitsHomePageLink", "helpButton",    "periodField"};

    // How each control looks without the focus.
    std::map<QWidget*, QImage> unfocused;
    QApplication::focusWidget()->clearFocus();
    for (const char* name : forward)
        unfocused[named(name)] = named(name)->grab().toImage();

    control("periodField")->setFocus(Qt::OtherFocusReason);
    for (const char* name : forward) {
        SCOPED_TRACE(name);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* focused = QApplication::focusWidget();
        ASSERT_EQ(focused, named(name)) << "focus on " << (focused ? focused->objectName().toStdString() : "nothing");
        EXPECT_NE(focused->grab().toImage(), unfocused[focused]) << "the focus does not show";
    }
    const char* const backward[] = {"helpButton",    "hitsHomePageLink", "tab bar",
                                    "refreshButton", "periodStepper",    "periodField"};
    for (const char* name : backward) {
        SCOPED_TRACE(name);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(QApplication::focusWidget(), named(name));
    }
}

// Ctrl+Tab and Ctrl+Shift+Tab turn the tabs wherever the focus is; Tab then
// reaches the link of the tab shown.
TEST_F(MainWindow, CtrlTabTurnsTheTabsFromAnyControl)
{
    startProgram();
    QApplication::setActiveWindow(main.get());
    auto* tabs = control<QTabWidget>("graphTabs");
    QWidget* field = control("periodField");
    ASSERT_EQ(QApplication::focusWidget(), field);
    QTest::keyClick(field, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(tabs->currentIndex(), 1);
    EXPECT_EQ(QApplication::focusWidget(), field) << "the focus stays where it was";
    for (int i = 0; i < 4; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), control("pagesHomePageLink"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(tabs->currentIndex(), 0);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(tabs->currentIndex(), 1);
}

// A link with the keyboard focus opens on Enter or Space, once per press
// however long the key is held; a screen reader's press action opens it too.
TEST_F(MainWindow, TheHomePageLinksOpenFromTheKeyboardAndForScreenReaders)
{
    startProgram();
    QApplication::setActiveWindow(main.get());
    QWidget* link = control("hitsHomePageLink");
    link->setFocus(Qt::TabFocusReason);
    QTest::keyClick(link, Qt::Key_Return);
    QTest::keyClick(link, Qt::Key_Enter, Qt::KeypadModifier);
    QTest::keyClick(link, Qt::Key_Space);
    EXPECT_EQ(desktop.opened.size(), 3u);
    QKeyEvent held(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), true);
    QApplication::sendEvent(link, &held);
    QTest::keyClick(link, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(desktop.opened.size(), 3u);

    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control("pagesHomePageLink"));
    ASSERT_NE(accessible, nullptr);
    ASSERT_NE(accessible->actionInterface(), nullptr);
    accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_EQ(desktop.opened.size(), 4u);
    for (const QUrl& opened : desktop.opened)
        EXPECT_EQ(opened, QUrl(QString::fromStdString(peer.baseUrl())));
}

// The notices about the password's place, in the window's words: at start-up
// a report that the saved settings were not used; at a save, a notification
// of the desktop's with the information icon, which outlives an ending program.
TEST_F(MainWindow, PasswordNoticesAreToldInTheirOwnWords)
{
    using settings::PasswordNotice;
    struct Case {
        PasswordNotice notice;
        const char* text;
        bool box;
    };
    const Case cases[] = {
        {PasswordNotice::SettingsNotUsedKeyringLocked,
         "The keyring is locked, so the saved password and settings were not used.", true},
        {PasswordNotice::SettingsNotUsedKeyringNoAnswer,
         "The keyring did not answer in time, so the saved password and settings were not used.", true},
        {PasswordNotice::SettingsNotUsedNotInKeyring,
         "The saved password is no longer in the keyring, so the saved settings were not used.", true},
        {PasswordNotice::SettingsNotUsedNoKeyring,
         "No keyring answers, so the saved password and settings were not used.", true},
        {PasswordNotice::SettingsNotUsedKeyringFailed,
         "The keyring could not give the saved password, so the saved settings were not used.", true},
        {PasswordNotice::SealedKeyringLocked,
         "The keyring is locked, so the password was kept sealed with the settings instead.", false},
        {PasswordNotice::SealedKeyringNoAnswer,
         "The keyring did not answer in time, so the password was kept sealed with the settings instead.", false},
        {PasswordNotice::SealedKeyringRefused,
         "The keyring did not take the password, so it was kept sealed with the settings instead.", false},
    };
    startProgram();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        desktop.messages.clear();
        desktop.notifications.clear();
        main->showPasswordNotice(c.notice);
        const std::vector<ShownMessage>& told = c.box ? desktop.messages : desktop.notifications;
        ASSERT_EQ(told.size(), 1u);
        EXPECT_TRUE((c.box ? desktop.notifications : desktop.messages).empty());
        EXPECT_EQ(told[0].text, QString::fromLatin1(c.text));
        EXPECT_EQ(told[0].caption, QStringLiteral("Brovanta"));
        EXPECT_EQ(told[0].icon, c.box ? desktop::MessageIcon::Error : desktop::MessageIcon::Information);
        while (desktop.messageOpen())
            desktop.closeMessage();
    }
}
