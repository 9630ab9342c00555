#include "gui/MainWindow.h"

#include "AccessibleRole.h"
#include "LinkLabel.h"
#include "Placed.h"
#include "desktop/Desktop.h"
#include "desktop/FailureReport.h"
#include "desktop/TrayIcon.h"
#include "desktop/WindowPlacement.h"
#include "gui/ImageView.h"
#include "gui/LoginDialog.h"
#include "gui/PeriodField.h"
#include "gui/ProgramIcon.h"
#include "gui/StatusPane.h"
#include "gui/WindowFont.h"
#include "monitor/Monitor.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTimer>
#include <QUrl>

namespace gui {

namespace {

using monitor::GraphTab;

const char kGraphNote[] =
    "This is a simple graph for your Brovanta account. To see the detailed statistics please visit";

// One graph tab: the note, the link to the home page, and the view on a raised panel.
struct GraphPage {
    QWidget* page;
    LinkLabel* link;
    ImageView* view;
};

// `graphName` is what screen readers call the view.
GraphPage makeGraphPage(const char* prefix, const QString& graphName, const QString& homePage, const QColor& background)
{
    const std::string name(prefix);
    auto* page = new QWidget;
    page->setObjectName(QString::fromStdString(name + "Tab"));
    placed(new QLabel(QLatin1String(kGraphNote), page), (name + "Note").c_str(), 76, 468, 425, 13);
    auto* link = placed(new LinkLabel(homePage, page), (name + "HomePageLink").c_str(), 512, 468, 118, 13);
    auto* panel = placed(new QFrame(page), (name + "Panel").c_str(), 16, 14, 680, 445);
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel->setLineWidth(1);
    setAccessibleRole(panel, QAccessible::Pane);  // a bevel, no window of its own
    auto* view = placed(new ImageView(panel), (name + "View").c_str(), 20, 24, 640, 400);
    view->setBackground(background);
    view->setAccessibleName(graphName);
    return {page, link, view};
}

// The site named on the login dialog's account button: the host of the service's address.
QString siteNameOf(const QString& homePage) { return QUrl(homePage).host(); }

}  // namespace

MainWindow::MainWindow(Naming naming, desktop::Desktop& desktop) : naming_(std::move(naming)), desktop_(desktop)
{
    buildLayout(naming_.homePage);
    buildTray();
}

MainWindow::~MainWindow()
{
    monitor_ = nullptr;  // gone first; the controls' last signals reach nothing
}

void MainWindow::setMonitor(monitor::Monitor& monitor)
{
    monitor_ = &monitor;
    const bool present = trayIcon_->notificationAreaPresent();
    handle([present](monitor::Monitor& m) { m.notificationAreaChanged(present); });
}

void MainWindow::buildLayout(const QString& homePage)
{
    setAccessibleRole(this, QAccessible::Window);
    setWindowTitle(QStringLiteral("Brovanta Site Monitor v.1.0"));
    setWindowIcon(programIcon());
    // A fixed frame with the system menu and close button only.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    setFixedSize(745, 592);
    setFont(windowFont());
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);

    graphTabs_ = placed(new QTabWidget(this), "graphTabs", 12, 10, 721, 519);
    const GraphPage hits = makeGraphPage("hits", QStringLiteral("Hits and visitors graph"), homePage, Qt::black);
    const GraphPage pages =
        makeGraphPage("pages", QStringLiteral("Pages graph"), homePage, palette().color(QPalette::WindowText));
    graphTabs_->addTab(hits.page, QStringLiteral("Show Hits/Visitors"));
    graphTabs_->addTab(pages.page, QStringLiteral("Show Pages"));
    graphTabs_->setCurrentIndex(0);
    hitsView_ = hits.view;
    pagesView_ = pages.view;
    connect(graphTabs_, &QTabWidget::currentChanged, this, [this](int index) {
        handle([index](monitor::Monitor& m) { m.turnTab(index == 0 ? GraphTab::Hits : GraphTab::Pages); });
    });
    for (LinkLabel* link : {hits.link, pages.link})
        connect(link, &LinkLabel::clicked, this, [this] { handle([](monitor::Monitor& m) { m.openHomePage(); }); });

    // Ctrl+Tab and Ctrl+Shift+Tab turn the tabs from wherever the focus is.
    const auto turnTab = [this](int by) {
        graphTabs_->setCurrentIndex((graphTabs_->currentIndex() + by + graphTabs_->count()) % graphTabs_->count());
    };
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Tab), this), &QShortcut::activated, this,
            [turnTab] { turnTab(1); });
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), this), &QShortcut::activated, this,
            [turnTab] { turnTab(-1); });

    auto* periodLabel = placed(new QLabel(QStringLiteral("Poll period in minutes (0 if disabled):"), this),
                               "periodLabel", 12, 544, 167, 13);
    periodField_ = placed(new PeriodField(this), "periodField", 184, 540, 45, 21);
    periodLabel->setBuddy(periodField_);  // names the field for screen readers
    periodField_->setText(QStringLiteral("0"));
    periodStepper_ = placed(new PeriodStepper(periodField_, 0, 1440, this), "periodStepper", 229, 540, 15, 21);
    connect(periodField_, &QLineEdit::textChanged, this,
            [this](const QString& text) { handle([&](monitor::Monitor& m) { m.applyPollPeriod(text); }); });

    auto* helpButton = placed(new QPushButton(QStringLiteral("Help"), this), "helpButton", 504, 540, 109, 25);
    auto* refreshButton =
        placed(new QPushButton(QStringLiteral("Refresh Graph"), this), "refreshButton", 624, 540, 109, 25);
    connect(helpButton, &QPushButton::clicked, this, [this] { handle([](monitor::Monitor& m) { m.openHelp(); }); });
    connect(refreshButton, &QPushButton::clicked, this,
            [this] { handle([](monitor::Monitor& m) { m.refreshGraphs(); }); });

    setTabOrder(periodField_, periodStepper_);
    setTabOrder(periodStepper_, refreshButton);
    setTabOrder(refreshButton, graphTabs_);
    setTabOrder(graphTabs_, helpButton);

    auto* statusBar = placed(new QWidget(this), "statusBar", 0, 573, 745, 19);
    setAccessibleRole(statusBar, QAccessible::StatusBar);
    workPane_ = placed(new StatusPane(Qt::AlignLeft, statusBar), "workPane", 0, 0, 200, 19);
    elapsedPane_ = placed(new StatusPane(Qt::AlignHCenter, statusBar), "elapsedPane", 200, 0, 100, 19);
    timerStatePane_ = placed(new StatusPane(Qt::AlignHCenter, statusBar), "timerStatePane", 300, 0, 100, 19);
    placed(new StatusPane(Qt::AlignLeft, statusBar), "sparePane", 400, 0, 345, 19);
    elapsedPane_->setText(QStringLiteral("Elapsed: 0 min"));
}

void MainWindow::buildTray()
{
    auto* trayMenu = new QMenu(this);
    trayMenu->setObjectName(QStringLiteral("trayMenu"));
    QAction* show = trayMenu->addAction(QStringLiteral("Show"));
    QAction* exit = trayMenu->addAction(QStringLiteral("Exit"));
    connect(show, &QAction::triggered, this, [this] { handle([](monitor::Monitor& m) { m.showFromTray(); }); });
    connect(exit, &QAction::triggered, this, [this] { handle([](monitor::Monitor& m) { m.exitProgram(); }); });
    // The icon joins the notification area as soon as it exists, before start-up.
    trayIcon_ = new desktop::TrayIcon(windowIcon(), QStringLiteral("Brovanta"), trayMenu, this);
    connect(trayIcon_, &desktop::TrayIcon::notificationAreaChanged, this,
            [this](bool present) { handle([present](monitor::Monitor& m) { m.notificationAreaChanged(present); }); });
}

LoginDialog& MainWindow::loginDialog()
{
    if (loginDialog_)
        return *loginDialog_;
    loginDialog_ = std::make_unique<LoginDialog>(siteNameOf(naming_.homePage), windowIcon());
    LoginDialog* dialog = loginDialog_.get();
    connect(dialog, &LoginDialog::logInRequested, this, [this](const QString& login, const QString& password) {
        handle([&](monitor::Monitor& m) { m.logIn(login.toStdString(), password.toStdString()); });
    });
    connect(dialog, &LoginDialog::createAccountRequested, this,
            [this] { handle([](monitor::Monitor& m) { m.openHomePage(); }); });
    connect(dialog, &LoginDialog::dismissed, this, [this] { closeLoginDialog(); });
    connect(dialog, &LoginDialog::activated, this, [this] { windowActivated(loginDialog_.get()); });
    return *dialog;
}

void MainWindow::handle(const std::function<void(monitor::Monitor&)>& action)
{
    if (monitor_)
        action(*monitor_);
}

void MainWindow::windowActivated(QWidget* window)
{
    const bool mainTakesFocusFromElsewhere = window == this && lastFocusedWindow_ != this;
    lastFocusedWindow_ = window;
    if (mainTakesFocusFromElsewhere)
        handle([](monitor::Monitor& m) { m.checkConnectivity(); });
}

ImageView* MainWindow::viewOf(GraphTab tab) const { return tab == GraphTab::Hits ? hitsView_ : pagesView_; }

// --- monitor::View ----------------------------------------------------------

void MainWindow::showWorkStatus(monitor::WorkStatus status)
{
    workPane_->setText(status == monitor::WorkStatus::Connecting ? tr("Connecting to %1").arg(naming_.serviceHost)
                                                                 : tr("OK"));
}

void MainWindow::showPollingState(bool on) { timerStatePane_->setText(on ? tr("Timer ON") : tr("Timer OFF")); }

void MainWindow::showMinutesSincePoll(int minutes) { elapsedPane_->setText(tr("Elapsed: %1 min").arg(minutes)); }

void MainWindow::showBusy(bool busy)
{
    // Over the window and its graphs; the links keep their hand, as they
    // still open while a request waits.
    if (busy)
        setCursor(Qt::BusyCursor);
    else
        unsetCursor();
    hitsView_->setBusy(busy);
    pagesView_->setBusy(busy);
}

void MainWindow::showGraph(GraphTab tab, const QImage& graph) { viewOf(tab)->setPicture(graph); }

void MainWindow::clearGraph(GraphTab tab) { viewOf(tab)->clear(); }

void MainWindow::showPollPeriod(int minutes)
{
    const QSignalBlocker quiet(periodField_);  // the monitor knows what it showed
    periodStepper_->setPosition(minutes);
}

void MainWindow::placeWindow(const QPoint& topLeft)
{
    if (!desktop::windowPositionsKnown())
        return;  // the compositor places it
    // A position on a screen since removed would leave the window
    // unreachable without a notification area.
    move(desktop::reachablePositionOnThisDesktop(topLeft, size()));
}

std::optional<QPoint> MainWindow::windowPosition() const
{
    // Where the desktop does not tell, Qt's own idea of the position (the
    // frame's offset, or where it was asked to go) is no place of the user's.
    if (!desktop::windowPositionsKnown())
        return std::nullopt;
    return pos();
}

void MainWindow::showWindow()
{
    show();
    // Showing the tab pages asks the tab widget to lay them out again, which
    // it would do after the first paint and then repaint itself whole: done
    // now, before the window is first drawn, it costs no second pass.
    QCoreApplication::sendPostedEvents(graphTabs_, QEvent::LayoutRequest);
    // Showing activates the window with the focus on the first control in
    // tab order; the connectivity check runs now, before start-up goes on.
    periodField_->setFocus();
    activateWindow();
    windowActivated(this);
}

void MainWindow::bringWindowBack()
{
    if (!isVisible())
        show();  // a visible window is left where it is, not raised
}

void MainWindow::hideWindow() { hide(); }

void MainWindow::askForCredentials() { loginDialog().showAtItsPlace(); }

void MainWindow::closeLoginDialog()
{
    if (loginDialog_)
        loginDialog_->hide();
    if (isVisible()) {
        activateWindow();
        windowActivated(this);
    }
}

void MainWindow::showPasswordNotice(settings::PasswordNotice notice)
{
    using settings::PasswordNotice;
    QString settingsNotUsed;
    QString keptSealed;
    switch (notice) {
    case PasswordNotice::None:
        return;
    case PasswordNotice::SettingsNotUsedKeyringLocked:
        settingsNotUsed = tr("The keyring is locked, so the saved password and settings were not used.");
        break;
    case PasswordNotice::SettingsNotUsedKeyringNoAnswer:
        settingsNotUsed = tr("The keyring did not answer in time, so the saved password and settings were not used.");
        break;
    case PasswordNotice::SettingsNotUsedNotInKeyring:
        settingsNotUsed = tr("The saved password is no longer in the keyring, so the saved settings were not used.");
        break;
    case PasswordNotice::SettingsNotUsedNoKeyring:
        settingsNotUsed = tr("No keyring answers, so the saved password and settings were not used.");
        break;
    case PasswordNotice::SettingsNotUsedKeyringFailed:
        settingsNotUsed = tr("The keyring could not give the saved password, so the saved settings were not used.");
        break;
    case PasswordNotice::SealedKeyringLocked:
        keptSealed = tr("The keyring is locked, so the password was kept sealed with the settings instead.");
        break;
    case PasswordNotice::SealedKeyringNoAnswer:
        keptSealed =
            tr("The keyring did not answer in time, so the password was kept sealed with the settings instead.");
        break;
    case PasswordNotice::SealedKeyringRefused:
        keptSealed = tr("The keyring did not take the password, so it was kept sealed with the settings instead.");
        break;
    }
    if (!settingsNotUsed.isEmpty()) {
        // At start-up: the user is there, and finds the settings gone.
        desktop_.showMessage(desktop::failureReportText(settingsNotUsed), naming_.applicationTitle,
                             desktop::MessageIcon::Error);
        return;
    }
    // At a save, mostly the program's last act: a notice that outlives it.
    desktop_.notify(naming_.applicationTitle, keptSealed);
}

void MainWindow::showMessage(const monitor::Message& message, std::function<void()> closed)
{
    using monitor::MessageKind;
    switch (message.kind) {
    case MessageKind::NoConnection:
        desktop_.showMessage(tr("This program requires an active Internet connection. Please check internet "
                                "connection and try run this program again."),
                             tr("Active internet connection not found"), desktop::MessageIcon::Warning,
                             std::move(closed));
        return;
    case MessageKind::LoginProblem:
        desktop_.showMessage(tr("Could not connect to Brovanta - invalid login/password or account does not exist."),
                             tr("Login Problem"), desktop::MessageIcon::Warning, std::move(closed));
        return;
    case MessageKind::NoGraphData:
        desktop_.showMessage(tr("Could not get data from Brovanta. Check internet connection."), tr("Error"),
                             desktop::MessageIcon::Error, std::move(closed));
        return;
    case MessageKind::Failure:
        break;
    }
    desktop_.showMessage(desktop::failureReportText(message.detail), naming_.applicationTitle,
                         desktop::MessageIcon::Error, std::move(closed));
}

// --- events -----------------------------------------------------------------

void MainWindow::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    // What a paint starts (the initial load) changes what is on screen and
    // may open the login dialog, which has no place inside a paint: the
    // monitor hears of the paint right after it.
    if (!paintReportQueued_) {
        paintReportQueued_ = true;
        QTimer::singleShot(0, this, [this] {
            paintReportQueued_ = false;
            handle([](monitor::Monitor& m) { m.windowPainted(); });
        });
    }
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // The monitor hides the window, and ends the program when it may close.
    event->ignore();
    handle([](monitor::Monitor& m) { m.closeRequested(); });
}

void MainWindow::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        windowActivated(this);
    QWidget::changeEvent(event);
}

}  // namespace gui
