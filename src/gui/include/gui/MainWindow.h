// The main window: the graph tabs, the period field, the buttons, the status
// bar, the tray icon and the login dialog. It shows what the monitor tells it
// (it is the monitor's View), in its own words, and hands every user action
// to the monitor.
#pragma once

#include "monitor/View.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QTabWidget;

namespace desktop {
class Desktop;
class TrayIcon;
}  // namespace desktop
namespace monitor {
class Monitor;
}

namespace gui {

class ImageView;
class LoginDialog;
class PeriodField;
class PeriodStepper;
class StatusPane;

class MainWindow : public QWidget, public monitor::View {
    Q_OBJECT
public:
    // What the window says of the program and its service.
    struct Naming {
        QString homePage;          // the service's home page, which the links open
        QString serviceHost;       // named while a request waits ("Connecting to <host>")
        QString applicationTitle;  // the caption of the failure report
    };

    // Builds the window, hidden, with its tray icon; the login dialog is
    // built when it is first asked for. Message boxes open on `desktop`.
    MainWindow(Naming naming, desktop::Desktop& desktop);
    ~MainWindow() override;

    // The monitor the user's actions go to; none reach anything before. It
    // hears at once whether a notification area shows the tray icon, and
    // then of every change.
    void setMonitor(monitor::Monitor& monitor);

    // monitor::View
    void showWorkStatus(monitor::WorkStatus status) override;
    void showPollingState(bool on) override;
    void showMinutesSincePoll(int minutes) override;
    void showBusy(bool busy) override;
    void showGraph(monitor::GraphTab tab, const QImage& graph) override;
    void clearGraph(monitor::GraphTab tab) override;
    void showPollPeriod(int minutes) override;
    void placeWindow(const QPoint& topLeft) override;
    std::optional<QPoint> windowPosition() const override;
    void showWindow() override;
    void bringWindowBack() override;
    void hideWindow() override;
    void askForCredentials() override;
    void closeLoginDialog() override;
    void showPasswordNotice(settings::PasswordNotice notice) override;
    void showMessage(const monitor::Message& message, std::function<void()> closed) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void buildLayout(const QString& homePage);
    void buildTray();
    // The login dialog, built and connected at its first use.
    LoginDialog& loginDialog();
    ImageView* viewOf(monitor::GraphTab tab) const;
    // Hands a user action to the monitor, once there is one.
    void handle(const std::function<void(monitor::Monitor&)>& action);
    // One of the program's own windows took the keyboard focus: the
    // connectivity check runs when the main window takes it after another of
    // the program's windows, or none, had it.
    void windowActivated(QWidget* window);

    const Naming naming_;
    desktop::Desktop& desktop_;
    monitor::Monitor* monitor_ = nullptr;

    QTabWidget* graphTabs_ = nullptr;
    ImageView* hitsView_ = nullptr;
    ImageView* pagesView_ = nullptr;
    PeriodField* periodField_ = nullptr;
    PeriodStepper* periodStepper_ = nullptr;
    StatusPane* workPane_ = nullptr;
    StatusPane* elapsedPane_ = nullptr;
    StatusPane* timerStatePane_ = nullptr;
    std::unique_ptr<LoginDialog> loginDialog_;
    desktop::TrayIcon* trayIcon_ = nullptr;

    QPointer<QWidget> lastFocusedWindow_;
    bool paintReportQueued_ = false;
};

}  // namespace gui
