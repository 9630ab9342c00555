// The main window: the program's state, its layout, and the handlers that do
// the program's work. The session, refresh and scheduler handlers live in
// service/ in files of their own; the settings store in shell/SettingsStore.
#pragma once

#include "service/Protocol.h"

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QPushButton;
class QTabWidget;

namespace service { class LoginClient; }
namespace platform {
class Edit;
class GraphDownloader;
class GraphLoader;
class ImageView;
class StatusPane;
class Timer;
class TrayIcon;
class UpDown;
}

class TfrmLogin;

// What the window needs from outside that tests replace.
struct MainWindowEnvironment {
    service::ServiceEndpoint endpoint = service::defaultServiceEndpoint();
    service::HttpTimeouts timeouts;
    std::function<bool()> isNetworkConnected;  // empty: ask the system
};

class TfrmMain : public QWidget {
    Q_OBJECT
public:
    explicit TfrmMain(MainWindowEnvironment environment = {});
    ~TfrmMain() override;

    // The program's state, in this order.
    std::string SID;
    std::string Login;
    std::string Password;
    std::int32_t WinLeft = 0;
    std::int32_t WinTop = 0;
    std::int32_t PollMinutes = 0;
    bool ExitRequested = false;

    // The window's general-purpose tag holds InitialLoadDone.
    int Tag = 0;

    // Controls and components, by their designer names.
    QTabWidget* PageControl1;
    QWidget* TabSheet2;
    QLabel* Label7;
    QLabel* Label6;
    QFrame* Panel1;
    platform::ImageView* IE1;
    QWidget* TabSheet3;
    QLabel* Label4;
    QLabel* Label5;
    QFrame* Panel2;
    platform::ImageView* IE2;
    QLabel* Label3;
    platform::Edit* Edit1;
    platform::UpDown* UpDown1;
    QPushButton* Button2;
    QPushButton* Button1;
    QWidget* RzStatusBar1;
    platform::StatusPane* RzP1;
    platform::StatusPane* RzP3;
    platform::StatusPane* RzP2;
    platform::StatusPane* RzStatusPane1;
    platform::GraphLoader* ImageEnIO1;
    platform::GraphLoader* ImageEnIO2;
    std::unique_ptr<service::LoginClient> IdHTTP1;  // its Tag holds FirstLoginPending
    platform::Timer* Timer1;
    platform::Timer* Timer2;  // its Tag holds ElapsedMinutes
    QMenu* PopupMenu1;
    QAction* Restore1;
    QAction* Exit1;
    platform::TrayIcon* LMDTrayIcon1;

    // The login dialog, built hidden before anything can run a handler.
    TfrmLogin* frmLogin() const { return frmLogin_.get(); }

    const service::ServiceEndpoint& endpoint() const { return environment_.endpoint; }

    // Start-up and main window.
    void FormCreate(QObject* Sender);
    void FormActivate(QObject* Sender);
    bool IsConnectedToInternet();
    void FormPaint(QObject* Sender);
    void FormCloseQuery(QObject* Sender, bool& CanClose);
    void FormClose(QObject* Sender);
    void Exit1Click(QObject* Sender);
    void Restore1Click(QObject* Sender);
    void Button2Click(QObject* Sender);
    void Label5Click(QObject* Sender);
    void CreateAccount();

    // Settings store.
    void Readini();
    void Writeini();

    // Session.
    void GetSID();
    void InvalidLogin();

    // Graph refresh.
    void Button1Click(QObject* Sender);
    void ImageEnIO1FinishWork(QObject* Sender);
    void ErrorImage();

    // Poll scheduler.
    void Edit1Change(QObject* Sender);
    void CheckEditKey(QObject* Sender, char& Key);
    void Timer1Timer(QObject* Sender);
    void Timer2Timer(QObject* Sender);

    // One of the program's own windows took the keyboard focus: runs the
    // connectivity check when the main window takes it after another of the
    // program's windows, or none, had it.
    void programWindowActivated(QWidget* window);

    // The desktop session ends or the process was asked to stop: saves the
    // settings as Exit does and ends, never holding the session up.
    void EndSession();

    // True once an allowed close or the end of the session ended the program.
    bool hasEnded() const { return ended_; }

signals:
    // An allowed close: the program is to end.
    void programEnded();

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildLayout();
    void buildComponents();
    void runRefresh(QObject* Sender);
    // "Connecting to " and the service's host in the left status pane.
    void showConnecting();

    MainWindowEnvironment environment_;
    std::unique_ptr<platform::GraphDownloader> graphDownloader_;
    std::unique_ptr<TfrmLogin> frmLogin_;
    QPointer<QWidget> lastFocusedWindow_;
    bool initialLoadQueued_ = false;
    bool refreshRunning_ = false;
    bool ended_ = false;
};
