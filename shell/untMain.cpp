/*
 * Builds the main window in code: two tabs, each with a graph view and a clickable home-page link;
 * the poll-period field; the Help and Refresh buttons; and a four-pane status bar. It then creates
 * the graph loaders, login client, two timers and the notification-area icon with its menu.
 * Start-up loads the saved settings, places and shows the window, and defers the first login and
 * graph load until just after the first paint. A close request hides the window unless Exit or
 * session end has set ExitRequested; an allowed close saves the settings and emits programEnded.
 * Activation of either this window or the login dialog goes through programWindowActivated, so the
 * connectivity check runs only when focus returns from another window.
 */
#include "shell/untMain.h"

#include "platform/Application.h"
#include "platform/WindowFont.h"
#include "platform/Connectivity.h"
#include "platform/GraphDownloader.h"
#include "platform/GraphLoader.h"
#include "platform/ImageView.h"
#include "platform/NamedMarker.h"
#include "platform/PeriodEdit.h"
#include "platform/Shell.h"
#include "platform/StatusPane.h"
#include "platform/Timer.h"
#include "platform/WindowPlacement.h"
#include "platform/TrayIcon.h"
#include "service/LoginClient.h"
#include "service/untLogin.h"
#include "shell/SettingsStore.h"

#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

namespace {

const char kLinkStyle[] = "color: blue; text-decoration: underline;";
const char kGraphNote[] =
    "This is a simple graph for your Brovanta account. To see the detailed statistics please visit";

QLabel* makeLabel(QWidget* parent, const QString& text, int left, int top, int width, int height)
{
    auto* label = new QLabel(text, parent);
    label->setGeometry(left, top, width, height);
    return label;
}

QFrame* makeRaisedPanel(QWidget* parent)
{
    auto* panel = new QFrame(parent);
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel->setLineWidth(1);
    // Both tabs use the same panel geometry, so the two graphs line up when switching tabs.
    panel->setGeometry(16, 14, 680, 445);
    return panel;
}

platform::ImageView* makeView(QWidget* panel, const QColor& background)
{
    auto* view = new platform::ImageView(panel);
    view->setGeometry(20, 24, 640, 400);
    view->setBackground(background);
    return view;
}

}  // namespace

TfrmMain::TfrmMain(MainWindowEnvironment environment) : environment_(std::move(environment))
{
    buildLayout();
    buildComponents();
    // The dialog exists before FormCreate: a poll or a paint handled inside
    // the start-up connectivity warning can already end by showing it.
    frmLogin_ = std::make_unique<TfrmLogin>(this);
    platform::RunGuarded([this] { FormCreate(this); });
}

TfrmMain::~TfrmMain() = default;

void TfrmMain::buildLayout()
{
    setWindowTitle(QStringLiteral("Brovanta Site Monitor v.1.0"));
    setWindowIcon(QIcon(QStringLiteral(":/brovanta.png")));
    // A fixed frame with the system menu and close button only.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                   | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFixedSize(745, 592);
    setFont(platform::WindowFont());
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);

    // The link labels show the full base address as text; a click on either opens it through
    // eventFilter and CreateAccount.
    const QString homePage = QString::fromStdString(environment_.endpoint.baseUrl);

    PageControl1 = new QTabWidget(this);
    PageControl1->setGeometry(12, 10, 721, 519);

    TabSheet2 = new QWidget;
    PageControl1->addTab(TabSheet2, QStringLiteral("Show Hits/Visitors"));
    Label7 = makeLabel(TabSheet2, kGraphNote, 76, 468, 425, 13);
    Label6 = makeLabel(TabSheet2, homePage, 512, 468, 118, 13);
    Panel1 = makeRaisedPanel(TabSheet2);
    IE1 = makeView(Panel1, Qt::black);

    TabSheet3 = new QWidget;
    PageControl1->addTab(TabSheet3, QStringLiteral("Show Pages"));
    Label4 = makeLabel(TabSheet3, kGraphNote, 76, 468, 425, 13);
    Label5 = makeLabel(TabSheet3, homePage, 512, 468, 118, 13);
    Panel2 = makeRaisedPanel(TabSheet3);
    // The pages view takes the palette's text colour as its background, while the hits view uses
    // fixed black.
    IE2 = makeView(Panel2, palette().color(QPalette::WindowText));

    for (QLabel* link : {Label6, Label5}) {
        link->setStyleSheet(kLinkStyle);
        link->setCursor(Qt::PointingHandCursor);
        // QLabel has no click signal, so this window watches both labels' events in eventFilter.
        link->installEventFilter(this);
    }
    PageControl1->setCurrentIndex(0);

    Label3 = makeLabel(this, QStringLiteral("Poll period in minutes (0 if disabled):"), 12, 544, 167, 13);
    Edit1 = new platform::Edit(this);
    Edit1->setGeometry(184, 540, 45, 21);
    Edit1->setText(QStringLiteral("0"));
    // The up-down steps the field within 0 to 1440 minutes. Typed text is checked separately by
    // CheckEditKey and Edit1Change.
    UpDown1 = new platform::UpDown(Edit1, 0, 1440, this);
    UpDown1->setGeometry(229, 540, 15, 21);
    Edit1->OnChange = [this](QObject* sender) { Edit1Change(sender); };
    Edit1->OnKeyPress = [this](QObject* sender, char& key) { CheckEditKey(sender, key); };

    Button2 = new QPushButton(QStringLiteral("Help"), this);
    Button2->setGeometry(504, 540, 109, 25);
    Button1 = new QPushButton(QStringLiteral("Refresh Graph"), this);
    Button1->setGeometry(624, 540, 109, 25);
    connect(Button2, &QPushButton::clicked, this,
            [this] { platform::RunGuarded([this] { Button2Click(Button2); }); });
    connect(Button1, &QPushButton::clicked, this,
            [this] { platform::RunGuarded([this] { Button1Click(Button1); }); });

    setTabOrder(Edit1, UpDown1);
    setTabOrder(UpDown1, Button1);
    setTabOrder(Button1, PageControl1);
    setTabOrder(PageControl1, Button2);

    RzStatusBar1 = new QWidget(this);
    RzStatusBar1->setGeometry(0, 573, 745, 19);
    // From left to right: connection status (RzP1), elapsed minutes (RzP3), timer state (RzP2),
    // then a wide pane.
    RzP1 = new platform::StatusPane(Qt::AlignLeft, RzStatusBar1);
    RzP3 = new platform::StatusPane(Qt::AlignHCenter, RzStatusBar1);
    RzP2 = new platform::StatusPane(Qt::AlignHCenter, RzStatusBar1);
    RzStatusPane1 = new platform::StatusPane(Qt::AlignLeft, RzStatusBar1);
    RzP1->setGeometry(0, 0, 200, 19);
    RzP3->setGeometry(200, 0, 100, 19);
    RzP2->setGeometry(300, 0, 100, 19);
    RzStatusPane1->setGeometry(400, 0, 345, 19);
    RzP3->setCaption(QStringLiteral("Elapsed: 0 min"));
}

void TfrmMain::buildComponents()
{
    // One downloader serves both loaders and carries the shared timeouts, so a stop request
    // reaches graph downloads as well.
    graphDownloader_ = std::make_unique<platform::GraphDownloader>(environment_.timeouts);
    ImageEnIO1 = new platform::GraphLoader(IE1, *graphDownloader_, this);
    ImageEnIO2 = new platform::GraphLoader(IE2, *graphDownloader_, this);
    ImageEnIO1->OnFinishWork = [this](QObject* sender) { ImageEnIO1FinishWork(sender); };
    // Both loaders report to the same handler, which only sets the status pane to "OK".
    ImageEnIO2->OnFinishWork = [this](QObject* sender) { ImageEnIO1FinishWork(sender); };

    // Built from the same endpoint and timeouts as the downloader; its Tag doubles as the
    // first-refusal flag.
    IdHTTP1 = std::make_unique<service::LoginClient>(environment_.endpoint, environment_.timeouts);

    Timer1 = new platform::Timer(this);
    Timer1->OnTimer = [this](QObject* sender) { Timer1Timer(sender); };
    Timer2 = new platform::Timer(this);
    // Timer2 counts minutes since the last poll. Timer1's interval is set only once a non-zero
    // period is entered, in Edit1Change.
    Timer2->setInterval(60000);
    Timer2->OnTimer = [this](QObject* sender) { Timer2Timer(sender); };

    PopupMenu1 = new QMenu(this);
    Restore1 = PopupMenu1->addAction(QStringLiteral("Show"));
    Exit1 = PopupMenu1->addAction(QStringLiteral("Exit"));
    connect(Restore1, &QAction::triggered, this,
            [this] { platform::RunGuarded([this] { Restore1Click(Restore1); }); });
    connect(Exit1, &QAction::triggered, this,
            [this] { platform::RunGuarded([this] { Exit1Click(Exit1); }); });

    // The icon joins the notification area as soon as it exists, before FormCreate.
    LMDTrayIcon1 = new platform::TrayIcon(windowIcon(), QStringLiteral("Brovanta"), PopupMenu1, this);
}

void TfrmMain::FormCreate(QObject*)
{
    platform::CreateNamedMarker("Brovanta");
    ExitRequested = false;
    // -1 means no login has been refused yet this run. InvalidLogin stays silent while the flag is
    // -1, then sets it to 0.
    IdHTTP1->Tag = -1;  // FirstLoginPending
    // Starts as the refused-token value, so a refresh that runs before any login ends in
    // InvalidLogin.
    SID = "N/A";
    // Must precede the move, which uses the loaded WinLeft and WinTop.
    Readini();
    // A position on a screen since removed would leave the window unreachable
    // without a notification area: such a window opens on the primary screen.
    move(platform::reachablePositionOnThisDesktop(QPoint(WinLeft, WinTop), size()));
    UpDown1->setPosition(PollMinutes);
    show();
    // Showing activates the window with the focus on the first control in tab
    // order; the connectivity check runs now, before the views are cleared.
    Edit1->setFocus();
    activateWindow();
    // Goes through programWindowActivated like any later activation, so FormActivate runs only if
    // focus comes from elsewhere.
    programWindowActivated(this);
    IE1->clear();
    IE2->clear();
}

void TfrmMain::programWindowActivated(QWidget* window)
{
    // Only a switch into the main window from another window counts. For example, main, then
    // dialog, then main runs FormActivate again on the return; repeated activations of the main
    // window alone run it once.
    const bool mainTakesFocusFromElsewhere = window == this && lastFocusedWindow_ != this;
    lastFocusedWindow_ = window;
    if (mainTakesFocusFromElsewhere)
        platform::RunGuarded([this] { FormActivate(this); });
}

void TfrmMain::FormActivate(QObject*)
{
    if (!IsConnectedToInternet())
        platform::MessageBox(
            QStringLiteral("This program requires an active Internet connection. Please check internet "
                           "connection and try run this program again."),
            QStringLiteral("Active internet connection not found"), platform::MB_ICONWARNING);
}

bool TfrmMain::IsConnectedToInternet()
{
    // A check supplied in the environment takes precedence over the platform's own.
    return environment_.isNetworkConnected ? environment_.isNetworkConnected()
                                           : platform::IsAnyNetworkConnected();
}

void TfrmMain::FormPaint(QObject*)
{
    // Tag 0 means the first load has not run. The login dialog's Button3Click resets it to 0 to
    // run the load again with new credentials.
    if (Tag != 0)
        return;
    Tag = 1;  // first, so a paint handled during the load starts no second one
    GetSID();
    platform::ProcessMessages();
    // Passing Timer1 as sender makes runRefresh skip a second GetSID, load both graphs and show
    // the window.
    Button1Click(Timer1);
}

void TfrmMain::FormCloseQuery(QObject*, bool& CanClose)
{
    // Every close request hides the window, so the close box sends it to the notification area.
    // Only ExitRequested lets the close continue.
    hide();
    CanClose = ExitRequested;
}

void TfrmMain::FormClose(QObject*)
{
    Writeini();
}

void TfrmMain::Exit1Click(QObject*)
{
    // Set before close() so that FormCloseQuery allows the close.
    ExitRequested = true;
    close();
}

void TfrmMain::Restore1Click(QObject*)
{
    if (!isVisible())
        show();
}

void TfrmMain::Button2Click(QObject*)
{
    platform::ShellOpen(QStringLiteral("help.htm"));
}

void TfrmMain::Label5Click(QObject*)
{
    CreateAccount();
}

void TfrmMain::CreateAccount()
{
    platform::ShellOpen(QString::fromStdString(environment_.endpoint.baseUrl));
}

void TfrmMain::Readini()
{
    // The current values go in first, because loadSettings leaves them untouched when the key can
    // be neither opened nor created.
    StoredSettings stored{WinTop, WinLeft, PollMinutes, Login, Password};
    loadSettings(stored);
    WinTop = stored.WinTop;
    WinLeft = stored.WinLeft;
    PollMinutes = stored.PollMinutes;
    Login = stored.Login;
    Password = stored.Password;
}

// StoredSettings lists WinTop before WinLeft, hence y() before x(). saveSettings can throw;
// closeEvent and EndSession each handle that.
void TfrmMain::Writeini()
{
    // The position saved is where the window is now, which the user may have moved.
    saveSettings(StoredSettings{y(), x(), PollMinutes, Login, Password});
}

void TfrmMain::EndSession()
{
    // Set first, so any close request reached while ending is allowed.
    ExitRequested = true;
    hide();
    try {
        Writeini();
    } catch (...) {
        // Nobody is left to read a report while the session ends: end regardless.
    }
    ended_ = true;
    // main connects programEnded to leaving the event loop, including a message box's loop.
    emit programEnded();
}

void TfrmMain::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    // The load blocks and runs nested event loops, which Qt does not allow
    // inside a paint: it starts right after the paint instead.
    if (Tag == 0 && !initialLoadQueued_) {
        // Stops further paints from queuing more single-shots before this one runs. FormPaint's
        // own Tag check prevents a second load.
        initialLoadQueued_ = true;
        QTimer::singleShot(0, this, [this] {
            initialLoadQueued_ = false;
            platform::RunGuarded([this] { FormPaint(this); });
        });
    }
}

void TfrmMain::closeEvent(QCloseEvent* event)
{
    bool canClose = true;
    platform::RunGuarded([&] { FormCloseQuery(this, canClose); });
    if (!canClose) {
        event->ignore();
        return;
    }
    bool saved = false;
    // saved turns true only when FormClose returns normally; an exception from saveSettings leaves
    // it false.
    platform::RunGuarded([&] {
        FormClose(this);
        saved = true;
    });
    if (!saved) {
        event->ignore();  // the report was shown; Exit can be chosen again
        return;
    }
    event->accept();
    // main reads ended_ through hasEnded to learn that the program already ended.
    ended_ = true;
    emit programEnded();
}

void TfrmMain::changeEvent(QEvent* event)
{
    // Both windows report their activation here, so programWindowActivated sees the order in which
    // focus passed between them.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        programWindowActivated(this);
    QWidget::changeEvent(event);
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* event)
{
    if ((watched == Label5 || watched == Label6) && event->type() == QEvent::MouseButtonRelease) {
        platform::RunGuarded([&] { Label5Click(watched); });
        // Returning true keeps the release from reaching the label itself.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
