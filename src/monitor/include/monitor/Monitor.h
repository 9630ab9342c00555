// The program's state and rules, without a widget: the session with the
// service, the graph refresh, the poll scheduler, start-up and the end of the
// program, loading and saving the settings. It shows everything through a
// Screen and reaches the desktop through desktop::Desktop, so it runs the
// same in a window and in a test.
#pragma once

#include "desktop/Timer.h"
#include "monitor/GraphLoader.h"
#include "monitor/Screen.h"
#include "settings/SettingsStore.h"

#include <QPoint>
#include <QString>

#include <cstdint>
#include <string>

namespace desktop {
class Desktop;
class FailureReport;
}  // namespace desktop

namespace monitor {

class StatisticsService;

// What started a refresh: the "Refresh Graph" button asks for a new session
// token and fetches the active tab's graph; a poll (and the initial load)
// uses the token held, fetches both graphs and brings the window back.
enum class RefreshTrigger { Button, Poll };

struct Environment {
    StatisticsService& service;
    desktop::Desktop& desktop;
    // Reports what escapes a timer tick; the window enters its own handlers
    // through the same report.
    const desktop::FailureReport& failureReport;
    settings::SettingsStore& settings;
    // The program's own help page as installed with it; Help opens it when
    // the current directory holds no "help.htm". Empty: none.
    QString installedHelpPage = {};
};

class Monitor {
public:
    Monitor(Environment environment, Screen& screen);
    ~Monitor();
    Monitor(const Monitor&) = delete;
    Monitor& operator=(const Monitor&) = delete;

    // Start-up: loads the settings, places and shows the window (which checks
    // connectivity), arms polling from the stored period, clears the graphs.
    void start();

    // The main window took the focus after another of the program's windows,
    // or none, had it: warns when there is no network connection.
    void checkConnectivity();

    // The first paint's load, once (again after each Log In): a session
    // token, then a refresh as a poll makes it.
    void startInitialLoad();
    bool initialLoadStarted() const { return initialLoadStarted_; }

    void refreshGraphs(RefreshTrigger trigger);

    // "Log In" in the login dialog, with the fields as they stand.
    void logIn(const std::string& login, const std::string& password);

    // The poll period field's text changed; throws "'<text>' is not a valid
    // integer value" for text that is no period, changing nothing.
    void applyPollPeriod(const QString& text);
    // The period field's key filter: digits, backspace and tab pass; every
    // other character becomes a line feed, which the field never inserts.
    static void acceptPeriodKey(char& key);

    // Help: "help.htm" in the current directory when there is one, else the
    // installed help page; with neither, "help.htm" all the same, and the
    // program reports nothing of its own.
    void openHelp();
    void openHomePage();
    void showFromTray();

    // Exit from the tray menu: the close that follows is allowed.
    void exitProgram();
    // Every request to close the window: hides it; true when it may close.
    bool closeRequested();
    // An allowed close: saves the settings; throws when a value cannot be written.
    void saveSettings();
    // The desktop session ends or the program is asked to stop: saves as
    // Exit does and never holds the end up, even when the save fails.
    void endSession();

private:
    // Loads the settings; returns the stored window position.
    QPoint loadSettings();
    void reportPasswordNotice(const std::string& notice);
    void requestSessionToken();
    void onSessionRefused();
    void runRefresh(RefreshTrigger trigger);
    void onGraphLoaded();
    void reportMissingGraph();
    void showConnecting();
    void onPollTimer();
    void onMinuteTick();

    StatisticsService& service_;
    desktop::Desktop& desktop_;
    const desktop::FailureReport& failureReport_;
    settings::SettingsStore& settings_;
    const QString installedHelpPage_;
    Screen& screen_;

    // The settings, as loaded and then changed by Log In and the period field
    // (the position saved is the window's own).
    std::int32_t pollMinutes_ = 0;
    std::string login_;
    std::string password_;

    std::string sessionToken_ = "N/A";
    bool refusedBefore_ = false;
    bool initialLoadStarted_ = false;
    bool refreshRunning_ = false;
    bool exitRequested_ = false;
    int minutesSincePoll_ = 0;

    GraphLoader hitsLoader_;
    GraphLoader pagesLoader_;
    desktop::Timer pollTimer_;
    desktop::Timer minuteTimer_;
};

}  // namespace monitor
