// The main window: the graph tabs, the period field, the buttons, the status
// bar and the tray icon. It shows what the monitor tells it and hands every
// user action to the monitor, through the failure report.
#pragma once

#include "monitor/Monitor.h"
#include "monitor/Screen.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QTabWidget;

namespace desktop {
class TrayIcon;
}

namespace gui {

class ImageView;
class LoginDialog;
class PeriodField;
class PeriodStepper;
class StatusPane;

class MainWindow : public QWidget, private monitor::Screen {
    Q_OBJECT
public:
    // Builds the window, its login dialog (hidden) and its monitor, then
    // starts: the settings are loaded and the window is shown.
    explicit MainWindow(monitor::Environment environment);
    ~MainWindow() override;

    // The desktop session ends or the process was asked to stop: saves the
    // settings as Exit does and ends, never holding the session up.
    void endSession();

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
    // monitor::Screen
    void showWorkStatus(const QString& text) override;
    void showTimerState(const QString& text) override;
    void showElapsed(const QString& text) override;
    void showGraph(monitor::GraphTab tab, const QImage& graph) override;
    void clearGraph(monitor::GraphTab tab) override;
    bool showsGraph(monitor::GraphTab tab) const override;
    monitor::GraphTab activeTab() const override;
    void showPollPeriod(int minutes) override;
    void placeWindow(const QPoint& topLeft) override;
    QPoint windowPosition() const override;
    void showWindow() override;
    void bringWindowBack() override;
    void hideWindow() override;
    void closeWindow() override;
    void askForCredentials() override;
    void closeLoginDialog() override;

    void buildLayout(const QString& homePage);
    void buildTray();
    void connectLoginDialog();
    ImageView* viewOf(monitor::GraphTab tab) const;
    // Runs a handler through the failure report.
    void handle(const std::function<void()>& handler);
    // One of the program's own windows took the keyboard focus: the
    // connectivity check runs when the main window takes it after another of
    // the program's windows, or none, had it.
    void windowActivated(QWidget* window);

    const desktop::FailureReport& failureReport_;

    QTabWidget* graphTabs_;
    ImageView* hitsView_;
    ImageView* pagesView_;
    QLabel* hitsHomePageLink_;
    QLabel* pagesHomePageLink_;
    PeriodField* periodField_;
    PeriodStepper* periodStepper_;
    QPushButton* helpButton_;
    QPushButton* refreshButton_;
    StatusPane* workPane_;
    StatusPane* elapsedPane_;
    StatusPane* timerStatePane_;
    QMenu* trayMenu_;
    desktop::TrayIcon* trayIcon_;
    std::unique_ptr<LoginDialog> loginDialog_;
    std::unique_ptr<monitor::Monitor> monitor_;

    QPointer<QWidget> lastFocusedWindow_;
    bool initialLoadQueued_ = false;
    bool ended_ = false;
};

}  // namespace gui
