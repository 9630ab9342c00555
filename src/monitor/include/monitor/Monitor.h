// The program's state and rules, without a widget: the session with the
// service, the graph refresh, the poll scheduler, start-up and the end of the
// program, loading and saving the settings. It shows everything through a
// View and reaches the desktop through desktop::Desktop, so it runs the same
// in a window and in a test. The window hands every user action to it.
#pragma once

#include "monitor/GraphLoader.h"
#include "monitor/GraphTab.h"
#include "settings/SettingsStore.h"

#include <QPoint>
#include <QString>

#include <cstdint>
#include <memory>
#include <string>

namespace desktop {
class Desktop;
class FailureReport;
class Timer;
}  // namespace desktop

namespace monitor {

class StatisticsService;
class View;

// What started a refresh: the "Refresh Graph" button asks for a new session
// token and fetches the active tab's graph; a poll (and the initial load)
// uses the token held, fetches both graphs and brings the window back.
enum class RefreshTrigger { Button, Poll };

struct Environment {
    StatisticsService& service;
    desktop::Desktop& desktop;
    // Reports what escapes a timer tick or a step the program goes on after;
    // the window enters the monitor through the same report.
    const desktop::FailureReport& failureReport;
    settings::SettingsStore& settings;
    // The program's own help page as installed with it; Help opens it when
    // the current directory holds no "help.htm". Empty: none.
    QString installedHelpPage = {};
};

class Monitor {
public:
    Monitor(Environment environment, View& view);
    ~Monitor();
    Monitor(const Monitor&) = delete;
    Monitor& operator=(const Monitor&) = delete;

    // Start-up: loads the settings, places the window, arms polling from the
    // stored period, shows the window (which checks connectivity) and clears
    // the graphs.
    void start();

    // The main window took the focus after another of the program's windows,
    // or none, had it: warns when there is no network connection.
    void checkConnectivity();

    // Every paint of the main window, once the paint is over: the first one
    // starts the initial load (again the first after each Log In): a session
    // token, then a refresh as a poll makes it.
    void windowPainted();

    void refreshGraphs(RefreshTrigger trigger);

    // The user turned to another graph tab.
    void turnTab(GraphTab tab);

    // "Log In" in the login dialog, with the fields as they stand. Asked for
    // while a refresh runs, its load comes when that refresh has ended.
    void logIn(const std::string& login, const std::string& password);

    // The poll period field's text changed; throws "'<text>' is not a valid
    // integer value" for text that is no period, changing nothing.
    void applyPollPeriod(const QString& text);

    // Help: "help.htm" in the current directory when there is one, else the
    // installed help page; with neither, "help.htm" all the same, and the
    // program reports nothing of its own.
    void openHelp();
    void openHomePage();
    void showFromTray();

    // Exit from the tray menu: closes the window, which this time may close.
    void exitProgram();
    // Every request to close the window hides it. After Exit, and whenever no
    // notification area could bring the window back, it saves the settings
    // and ends the program, and returns true; a failed save is reported and
    // the program goes on (Exit, or closing, can be chosen again).
    bool closeRequested();
    // A notification area appeared (the tray icon is shown) or went away; the
    // window tells at start and on every change. None is assumed until told.
    // A window hidden when the area goes away comes back, or nothing could
    // reach it.
    void notificationAreaChanged(bool present);
    // The desktop session ends or the program is asked to stop: saves as
    // Exit does and ends, never holding the end up, even when the save fails.
    void endSession();

private:
    // Loads the settings; returns the stored window position.
    QPoint loadSettings();
    void saveSettings();
    void reportPasswordNotice(const std::string& notice);
    void startInitialLoad();
    void requestSessionToken();
    void onSessionRefused();
    void runRefresh(RefreshTrigger trigger);
    void showWorkDone();
    void reportMissingGraph();
    void showConnecting();
    void onPollTimer();
    void onMinuteTick();

    StatisticsService& service_;
    desktop::Desktop& desktop_;
    const desktop::FailureReport& failureReport_;
    settings::SettingsStore& settings_;
    const QString installedHelpPage_;
    View& view_;

    // The settings, as loaded and then changed by Log In and the period field
    // (the position saved is the window's own).
    std::int32_t pollMinutes_ = 0;
    // The position as loaded: saved again where the desktop does not tell
    // where the window is.
    QPoint storedPosition_;
    std::string login_;
    std::string password_;

    std::string sessionToken_ = "N/A";
    bool refusedBefore_ = false;
    bool started_ = false;
    bool initialLoadStarted_ = false;
    bool initialLoadWaiting_ = false;  // asked for while a refresh ran
    bool refreshRunning_ = false;
    bool exitRequested_ = false;
    bool ended_ = false;
    bool notificationArea_ = false;
    GraphTab activeTab_ = GraphTab::Hits;
    // The pages view, once it has shown a graph, always shows one.
    bool pagesViewShowsGraph_ = false;
    int minutesSincePoll_ = 0;

    GraphLoader hitsLoader_;
    GraphLoader pagesLoader_;
    std::unique_ptr<desktop::Timer> pollTimer_;
    std::unique_ptr<desktop::Timer> minuteTimer_;
};

}  // namespace monitor
