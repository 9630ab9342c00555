#include "gui/MainWindow.h"

#include "desktop/FailureReport.h"
#include "desktop/TrayIcon.h"
#include "desktop/WindowPlacement.h"
#include "gui/ImageView.h"
#include "gui/LoginDialog.h"
#include "gui/PeriodField.h"
#include "gui/StatusPane.h"
#include "gui/WindowFont.h"
#include "monitor/StatisticsService.h"

#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QUrl>

namespace gui {

namespace {

using monitor::GraphTab;

const char kLinkStyle[] = "color: blue; text-decoration: underline;";
const char kGraphNote[] =
    "This is a simple graph for your Brovanta account. To see the detailed statistics please visit";

template <typename Widget>
Widget* placed(Widget* widget, const char* name, int left, int top, int width, int height)
{
    widget->setObjectName(QLatin1String(name));
    widget->setGeometry(left, top, width, height);
    return widget;
}

// One graph tab: the note, the link to the home page, and the view on a raised panel.
struct GraphPage {
    QWidget* page;
    QLabel* link;
    ImageView* view;
};

GraphPage makeGraphPage(const char* prefix, const QString& homePage, const QColor& background)
{
    const QString name = QLatin1String(prefix);
    auto* page = new QWidget;
    page->setObjectName(name + "Tab");
    auto* note = new QLabel(QLatin1String(kGraphNote), page);
    note->setObjectName(name + "Note");
    note->setGeometry(76, 468, 425, 13);
    auto* link = new QLabel(homePage, page);
    link->setObjectName(name + "HomePageLink");
    link->setGeometry(512, 468, 118, 13);
    link->setStyleSheet(kLinkStyle);
    link->setCursor(Qt::PointingHandCursor);
    auto* panel = new QFrame(page);
    panel->setObjectName(name + "Panel");
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel->setLineWidth(1);
    panel->setGeometry(16, 14, 680, 445);
    auto* view = new ImageView(panel);
    view->setObjectName(name + "View");
    view->setGeometry(20, 24, 640, 400);
    view->setBackground(background);
    return {page, link, view};
}

// The site named on the login dialog's account button: the host of the service's address.
QString siteNameOf(const QString& homePage) { return QUrl(homePage).host(); }

}  // namespace

MainWindow::MainWindow(monitor::Environment environment) : failureReport_(environment.failureReport)
{
    const QString homePage = environment.service.homePage();
    buildLayout(homePage);
    buildTray();
    // The dialog and the monitor exist before start-up runs anything: a poll
    // or a paint handled inside the start-up warning can already end by
    // showing the dialog.
    loginDialog_ = std::make_unique<LoginDialog>(siteNameOf(homePage), windowIcon());
    connectLoginDialog();
    monitor_ = std::make_unique<monitor::Monitor>(std::move(environment), static_cast<monitor::Screen&>(*this));
    handle([this] { monitor_->start(); });
}

MainWindow::~MainWindow() = default;

void MainWindow::buildLayout(const QString& homePage)
{
    setWindowTitle(QStringLiteral("Brovanta Site Monitor v.1.0"));
    setWindowIcon(QIcon(QStringLiteral(":/brovanta.png")));
    // A fixed frame with the system menu and close button only.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    setFixedSize(745, 592);
    setFont(windowFont());
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);

    graphTabs_ = placed(new QTabWidget(this), "graphTabs", 12, 10, 721, 519);
    const GraphPage hits = makeGraphPage("hits", homePage, Qt::black);
    const GraphPage pages = makeGraphPage("pages", homePage, palette().color(QPalette::WindowText));
    graphTabs_->addTab(hits.page, QStringLiteral("Show Hits/Visitors"));
    graphTabs_->addTab(pages.page, QStringLiteral("Show Pages"));
    graphTabs_->setCurrentIndex(0);
    hitsView_ = hits.view;
    pagesView_ = pages.view;
    hitsHomePageLink_ = hits.link;
    pagesHomePageLink_ = pages.link;
    for (QLabel* link : {hitsHomePageLink_, pagesHomePageLink_})
        link->installEventFilter(this);

    placed(new QLabel(QStringLiteral("Poll period in minutes (0 if disabled):"), this), "periodLabel", 12, 544, 167,
           13);
    periodField_ = placed(new PeriodField(this), "periodField", 184, 540, 45, 21);
    periodField_->setText(QStringLiteral("0"));
    periodStepper_ = placed(new PeriodStepper(periodField_, 0, 1440, this), "periodStepper", 229, 540, 15, 21);
    periodField_->keyFilter = [](char& key) { monitor::Monitor::acceptPeriodKey(key); };
    connect(periodField_, &QLineEdit::textChanged, this,
            [this](const QString& text) { handle([&] { monitor_->applyPollPeriod(text); }); });

    helpButton_ = placed(new QPushButton(QStringLiteral("Help"), this), "helpButton", 504, 540, 109, 25);
    refreshButton_ = placed(new QPushButton(QStringLiteral("Refresh Graph"), this), "refreshButton", 624, 540, 109, 25);
    connect(helpButton_, &QPushButton::clicked, this, [this] { handle([this] { monitor_->openHelp(); }); });
    connect(refreshButton_, &QPushButton::clicked, this,
            [this] { handle([this] { monitor_->refreshGraphs(monitor::RefreshTrigger::Button); }); });

    setTabOrder(periodField_, periodStepper_);
    setTabOrder(periodStepper_, refreshButton_);
    setTabOrder(refreshButton_, graphTabs_);
    setTabOrder(graphTabs_, helpButton_);

    auto* statusBar = placed(new QWidget(this), "statusBar", 0, 573, 745, 19);
    workPane_ = placed(new StatusPane(Qt::AlignLeft, statusBar), "workPane", 0, 0, 200, 19);
    elapsedPane_ = placed(new StatusPane(Qt::AlignHCenter, statusBar), "elapsedPane", 200, 0, 100, 19);
    timerStatePane_ = placed(new StatusPane(Qt::AlignHCenter, statusBar), "timerStatePane", 300, 0, 100, 19);
    placed(new StatusPane(Qt::AlignLeft, statusBar), "sparePane", 400, 0, 345, 19);
    elapsedPane_->setText(QStringLiteral("Elapsed: 0 min"));
}

void MainWindow::buildTray()
{
    trayMenu_ = new QMenu(this);
    trayMenu_->setObjectName(QStringLiteral("trayMenu"));
    QAction* show = trayMenu_->addAction(QStringLiteral("Show"));
    QAction* exit = trayMenu_->addAction(QStringLiteral("Exit"));
    connect(show, &QAction::triggered, this, [this] { handle([this] { monitor_->showFromTray(); }); });
    connect(exit, &QAction::triggered, this, [this] { handle([this] { monitor_->exitProgram(); }); });
    // The icon joins the notification area as soon as it exists, before start-up.
    trayIcon_ = new desktop::TrayIcon(windowIcon(), QStringLiteral("Brovanta"), trayMenu_, this);
}

void MainWindow::connectLoginDialog()
{
    LoginDialog* dialog = loginDialog_.get();
    connect(dialog, &LoginDialog::logInRequested, this, [this](const QString& login, const QString& password) {
        handle([&] { monitor_->logIn(login.toStdString(), password.toStdString()); });
    });
    connect(dialog, &LoginDialog::createAccountRequested, this,
            [this] { handle([this] { monitor_->openHomePage(); }); });
    connect(dialog, &LoginDialog::dismissed, this, [this] { closeLoginDialog(); });
    connect(dialog, &LoginDialog::activated, this, [this] { windowActivated(loginDialog_.get()); });
}

void MainWindow::handle(const std::function<void()>& handler) { failureReport_.run(handler); }

void MainWindow::windowActivated(QWidget* window)
{
    const bool mainTakesFocusFromElsewhere = window == this && lastFocusedWindow_ != this;
    lastFocusedWindow_ = window;
    if (mainTakesFocusFromElsewhere)
        handle([this] { monitor_->checkConnectivity(); });
}

void MainWindow::endSession()
{
    monitor_->endSession();
    ended_ = true;
    emit programEnded();
}

ImageView* MainWindow::viewOf(GraphTab tab) const { return tab == GraphTab::Hits ? hitsView_ : pagesView_; }

// --- monitor::Screen --------------------------------------------------------

void MainWindow::showWorkStatus(const QString& text) { workPane_->setText(text); }

void MainWindow::showTimerState(const QString& text) { timerStatePane_->setText(text); }

void MainWindow::showElapsed(const QString& text) { elapsedPane_->setText(text); }

void MainWindow::showGraph(GraphTab tab, const QImage& graph) { viewOf(tab)->setPicture(graph); }

void MainWindow::clearGraph(GraphTab tab) { viewOf(tab)->clear(); }

bool MainWindow::showsGraph(GraphTab tab) const { return viewOf(tab)->pictureWidth() != 0; }

GraphTab MainWindow::activeTab() const { return graphTabs_->currentIndex() == 0 ? GraphTab::Hits : GraphTab::Pages; }

void MainWindow::showPollPeriod(int minutes) { periodStepper_->setPosition(minutes); }

void MainWindow::placeWindow(const QPoint& topLeft)
{
    // A position on a screen since removed would leave the window
    // unreachable without a notification area.
    move(desktop::reachablePositionOnThisDesktop(topLeft, size()));
}

QPoint MainWindow::windowPosition() const { return pos(); }

void MainWindow::showWindow()
{
    show();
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

void MainWindow::closeWindow() { close(); }

void MainWindow::askForCredentials() { loginDialog_->showAtItsPlace(); }

void MainWindow::closeLoginDialog()
{
    loginDialog_->hide();
    if (isVisible()) {
        activateWindow();
        windowActivated(this);
    }
}

// --- events -----------------------------------------------------------------

void MainWindow::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    // The load blocks and runs nested event loops, which Qt does not allow
    // inside a paint: it starts right after the paint instead.
    if (monitor_ && !monitor_->initialLoadStarted() && !initialLoadQueued_) {
        initialLoadQueued_ = true;
        QTimer::singleShot(0, this, [this] {
            initialLoadQueued_ = false;
            handle([this] { monitor_->startInitialLoad(); });
        });
    }
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    bool canClose = true;
    handle([&] { canClose = monitor_->closeRequested(); });
    if (!canClose) {
        event->ignore();
        return;
    }
    bool saved = false;
    handle([&] {
        monitor_->saveSettings();
        saved = true;
    });
    if (!saved) {
        event->ignore();  // the report was shown; Exit can be chosen again
        return;
    }
    event->accept();
    ended_ = true;
    emit programEnded();
}

void MainWindow::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        windowActivated(this);
    QWidget::changeEvent(event);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if ((watched == hitsHomePageLink_ || watched == pagesHomePageLink_)
        && event->type() == QEvent::MouseButtonRelease) {
        handle([this] { monitor_->openHomePage(); });
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace gui
