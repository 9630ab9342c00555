// The program's state and rules, without a widget: the session with the
// service, the graph refresh, the poll scheduler, start-up and the end of the
// program, loading and saving the settings. It shows everything through a
// View and reaches the desktop through desktop::Desktop, so it runs the same
// in a window and in a test. The window hands every user action to it; none
// of its operations waits: requests and message boxes answer later, and
// what may happen meanwhile is a rule of its state machine (Activity).
#pragma once

#include "monitor/GraphTab.h"
#include "monitor/StatisticsService.h"
#include "settings/SettingsStore.h"

#include <QPoint>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace desktop {
class Desktop;
class Timer;
}  // namespace desktop

namespace monitor {

class View;
struct Message;

struct Environment {
    StatisticsService& service;
    desktop::Desktop& desktop;
    settings::SettingsStore& settings;
    // The program's own help page as installed with it; Help opens it when
    // the current directory holds no "help.htm". Empty: none.
    QString installedHelpPage = {};
};

class Monitor {
public:
    Monitor(const Environment& environment, View& view);
    ~Monitor();
    Monitor(const Monitor&) = delete;
    Monitor& operator=(const Monitor&) = delete;

    // Start-up: loads the settings, places the window, arms polling from the
    // stored period, clears the graphs and shows the window (which checks
    // connectivity). The first load waits for the window's first paint.
    void start();

    // The main window took the focus after another of the program's windows,
    // or none, had it: warns when there is no network connection.
    void checkConnectivity();

    // Every paint of the main window: the first one starts the initial load
    // (a session token, then both graphs); after a Log In, that Log In has
    // started it already.
    void windowPainted();

    // "Refresh Graph": a new session token, then the active tab's graph.
    // Dropped while a refresh or load runs.
    void refreshGraphs();

    // The user turned to another graph tab. A refresh under way keeps
    // reporting for the tab it started on.
    void turnTab(GraphTab tab);

    // "Log In" in the login dialog, with the fields as they stand: ends a
    // refresh under way quietly, closes the dialog and loads with these.
    void logIn(const std::string& login, const std::string& password);

    // The poll period field's text changed; text that is no period is
    // reported ("'<text>' is not a valid integer value") and changes nothing.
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
    // notification area could bring the window back, it gives up any request
    // under way, saves the settings and ends the program, and returns true;
    // a failed save is reported and the program goes on (Exit, or closing,
    // can be chosen again).
    bool closeRequested();
    // A notification area appeared (the tray icon is shown) or went away; the
    // window tells at start and on every change. None is assumed until told.
    // A window hidden when the area goes away comes back, or nothing could
    // reach it.
    void notificationAreaChanged(bool present);
    // The desktop session ends or the program is asked to stop: gives up any
    // request, saves as Exit does and ends, never holding the end up, even
    // when the save fails.
    void endSession();

private:
    // What the program is doing. Everything else that happens (polls and
    // minute ticks, clicks, the period field, Exit) is an event whose effect
    // depends on it.
    enum class Activity {
        NotStarted,      // built; start-up has not run
        Idle,            // nothing under way
        AskingForToken,  // the login request of a load or a Refresh Graph waits
        FetchingHits,    // a graph request waits
        FetchingPages,
        ReportingRefusal,       // the "Login Problem" box is open; the dialog follows
        ReportingMissingGraph,  // the missing-graph box is open; the refresh ends when it closes
        Ended,                  // the program is ending: nothing more is asked or shown
    };

    // What started a refresh: the "Refresh Graph" button fetches only the
    // active tab's graph; a poll, and the initial load, fetch both graphs
    // and bring the window back.
    enum class Trigger { Button, Poll };

    struct Refresh {
        Trigger trigger = Trigger::Poll;
        GraphTab tab = GraphTab::Hits;  // active when it started: fetched and reported for
        bool hitsShown = false;         // this run showed a hits graph
    };

    static const char* nameOf(Activity activity);
    void enter(Activity activity);
    // A request to the service waits for its answer (the pointer shows work).
    bool waitsForTheService() const;
    bool refreshUnderWay() const;
    // Ends the refresh or load under way without a word: its request is given
    // up and what would have followed its box is dropped.
    void abandonRefresh();
    // A continuation that runs only while the program is still where it was
    // when the continuation was made.
    std::function<void()> unlessMovedOn(std::function<void()> then);

    void startInitialLoad();
    void beginRefresh(Trigger trigger);
    void requestSessionToken(const std::function<void()>& then);
    void judgeSessionToken();
    void reportRefusal();
    void fetchNextGraph();
    void graphAnswered(GraphTab graph, const GraphAnswer& answer);
    void finishRefresh();

    void onPollTimer();
    void onMinuteTick();

    // Loads the settings; returns the stored window position.
    QPoint loadSettings();
    void saveSettings();
    void endProgram();
    void show(const Message& message, std::function<void()> closed = {});
    // Runs `step`; what it throws is shown as the failure report. False when
    // it threw.
    bool reportingFailures(const std::function<void()>& step);

    StatisticsService& service_;
    desktop::Desktop& desktop_;
    settings::SettingsStore& settings_;
    const QString installedHelpPage_;
    View& view_;

    Activity activity_ = Activity::NotStarted;
    // Counts every change of activity: a continuation made in one is void in any later one.
    std::uint64_t turn_ = 0;
    Refresh refresh_;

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
    bool initialLoadStarted_ = false;
    bool exitRequested_ = false;
    bool notificationArea_ = false;
    GraphTab activeTab_ = GraphTab::Hits;
    // The pages view, once it has shown a graph, always shows one.
    bool pagesViewShowsGraph_ = false;
    int minutesSincePoll_ = 0;

    std::unique_ptr<desktop::Timer> pollTimer_;
    std::unique_ptr<desktop::Timer> minuteTimer_;
};

}  // namespace monitor
