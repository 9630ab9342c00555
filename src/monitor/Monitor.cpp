#include "monitor/Monitor.h"

#include "desktop/Desktop.h"
#include "desktop/FailureReport.h"
#include "desktop/Timer.h"
#include "monitor/StatisticsService.h"
#include "monitor/View.h"
#include "settings/Secret.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QUrl>

#include <algorithm>
#include <charconv>
#include <stdexcept>
#include <utility>

namespace monitor {

namespace {

constexpr std::uint32_t kMinuteMs = 60 * 1000;

// The longest period whose interval still fits a signed 32-bit count of
// milliseconds; a longer one could only wrap.
constexpr std::uint32_t kMaxPollMinutes = 2147483647u / kMinuteMs;  // 35791

const char kNoSession[] = "N/A";

// Plain decimal digits only, leading zeros allowed; a sign, blanks, other
// digits and anything past the bound are refused with the conversion message.
std::int32_t pollMinutesFrom(const QString& text)
{
    const QByteArray latin = text.toLatin1();  // characters beyond Latin-1 become '?', never a digit
    const char* const end = latin.constData() + latin.size();
    std::uint32_t minutes = 0;
    const auto [stop, error] = std::from_chars(latin.constData(), end, minutes);
    if (error != std::errc() || stop != end || minutes > kMaxPollMinutes)
        throw std::runtime_error("'" + text.toStdString() + "' is not a valid integer value");
    return static_cast<std::int32_t>(minutes);
}

bool isRefused(const std::string& token) { return token.empty() || token == kNoSession; }

}  // namespace

Monitor::Monitor(Environment environment, View& view)
    : service_(environment.service),
      desktop_(environment.desktop),
      failureReport_(environment.failureReport),
      settings_(environment.settings),
      installedHelpPage_(environment.installedHelpPage),
      view_(view),
      hitsLoader_(GraphTab::Hits, service_, view, [this] { showWorkDone(); }),
      pagesLoader_(GraphTab::Pages, service_, view, [this] { showWorkDone(); }),
      pollTimer_(desktop_.createTimer([this] { failureReport_.run([this] { onPollTimer(); }); })),
      minuteTimer_(desktop_.createTimer([this] { failureReport_.run([this] { onMinuteTick(); }); }))
{
    minuteTimer_->setInterval(kMinuteMs);
}

Monitor::~Monitor() { settings::wipe(password_); }

void Monitor::start()
{
    started_ = true;
    storedPosition_ = loadSettings();
    view_.placeWindow(storedPosition_);
    // The period field starts at "0" and shows the stored period brought
    // within its range: any other period is a change of its text, which arms
    // polling exactly as typing it would. A stored 0 changes nothing.
    const int shownPeriod = std::clamp(pollMinutes_, 0, 1440);
    view_.showPollPeriod(shownPeriod);
    if (shownPeriod != 0)
        failureReport_.run([&] { applyPollPeriod(QString::number(shownPeriod)); });
    // Showing gives the window the focus, which runs the connectivity check
    // before the graphs are cleared.
    view_.showWindow();
    view_.clearGraph(GraphTab::Hits);
    view_.clearGraph(GraphTab::Pages);
}

void Monitor::checkConnectivity()
{
    if (!desktop_.isNetworkConnected())
        desktop_.showMessage(QStringLiteral("This program requires an active Internet connection. Please check "
                                            "internet connection and try run this program again."),
                             QStringLiteral("Active internet connection not found"), desktop::MessageIcon::Warning);
}

// ---------------------------------------------------------------------------
// Session

void Monitor::showConnecting() { view_.showWorkStatus(QStringLiteral("Connecting to ") + service_.hostName()); }

void Monitor::requestSessionToken()
{
    showConnecting();
    desktop_.processPendingEvents();  // the status text is drawn before the request blocks
    if (!login_.empty() && !password_.empty())
        sessionToken_ = service_.requestSessionToken(login_, password_);
    else
        sessionToken_ = kNoSession;
}

void Monitor::onSessionRefused()
{
    view_.showWorkStatus(QStringLiteral("OK"));
    if (refusedBefore_)  // the first refusal of a run is silent
        desktop_.showMessage(
            QStringLiteral("Could not connect to Brovanta - invalid login/password or account does not exist."),
            QStringLiteral("Login Problem"), desktop::MessageIcon::Warning);
    refusedBefore_ = true;
    view_.askForCredentials();
}

void Monitor::windowPainted() { startInitialLoad(); }

void Monitor::startInitialLoad()
{
    if (initialLoadStarted_)
        return;
    if (refreshRunning_) {
        // The refresh that runs would drop the load's own: the whole load
        // comes when it has ended.
        initialLoadWaiting_ = true;
        return;
    }
    // First, so a paint handled during the load starts no second one.
    initialLoadStarted_ = true;
    requestSessionToken();
    desktop_.processPendingEvents();
    refreshGraphs(RefreshTrigger::Poll);
}

void Monitor::logIn(const std::string& login, const std::string& password)
{
    initialLoadStarted_ = false;
    login_ = login;
    settings::wipe(password_);
    password_ = password;
    view_.closeLoginDialog();
    startInitialLoad();
}

// ---------------------------------------------------------------------------
// Graph refresh

void Monitor::refreshGraphs(RefreshTrigger trigger)
{
    // At most one refresh at a time: a click or a poll that arrives while one
    // runs (in its pending events or an open message box) is dropped. The
    // next poll comes one period later as usual; a load asked for by Log In
    // meanwhile runs once the refresh has ended.
    if (refreshRunning_)
        return;
    {
        refreshRunning_ = true;
        const auto finished = qScopeGuard([this] { refreshRunning_ = false; });
        runRefresh(trigger);
    }
    if (std::exchange(initialLoadWaiting_, false))
        startInitialLoad();
}

void Monitor::runRefresh(RefreshTrigger trigger)
{
    view_.clearGraph(GraphTab::Hits);
    showConnecting();
    desktop_.processPendingEvents();

    if (trigger == RefreshTrigger::Button) {
        requestSessionToken();
        desktop_.processPendingEvents();
    }
    if (isRefused(sessionToken_)) {
        onSessionRefused();
        return;
    }

    const GraphTab active = activeTab_;
    bool hitsViewShowsGraph = false;  // emptied above
    if (trigger == RefreshTrigger::Poll || active == GraphTab::Hits)
        hitsViewShowsGraph = hitsLoader_.load(login_, sessionToken_);
    if (trigger == RefreshTrigger::Poll || active == GraphTab::Pages)
        pagesViewShowsGraph_ = pagesLoader_.load(login_, sessionToken_) || pagesViewShowsGraph_;

    // Only the active tab's graph is reported missing.
    const bool activeViewShowsGraph = active == GraphTab::Hits ? hitsViewShowsGraph : pagesViewShowsGraph_;
    if (!activeViewShowsGraph)
        reportMissingGraph();

    desktop_.processPendingEvents();
    if (trigger == RefreshTrigger::Poll)
        view_.bringWindowBack();  // back from the notification area
}

void Monitor::turnTab(GraphTab tab) { activeTab_ = tab; }

void Monitor::showWorkDone() { view_.showWorkStatus(QStringLiteral("OK")); }

void Monitor::reportMissingGraph()
{
    showWorkDone();
    desktop_.showMessage(QStringLiteral("Could not get data from Brovanta. Check internet connection."),
                         QStringLiteral("Error"), desktop::MessageIcon::Error);
}

// ---------------------------------------------------------------------------
// Poll scheduler

void Monitor::applyPollPeriod(const QString& text)
{
    const std::int32_t minutes = text.isEmpty() ? 0 : pollMinutesFrom(text);
    if (minutes == 0) {
        // The last period stays, and is what the settings keep.
        pollTimer_->setEnabled(false);
        minuteTimer_->setEnabled(false);
        view_.showTimerState(QStringLiteral("Timer OFF"));
        return;
    }
    pollMinutes_ = minutes;
    pollTimer_->setInterval(static_cast<std::uint32_t>(minutes) * kMinuteMs);
    pollTimer_->setEnabled(true);
    minuteTimer_->setEnabled(true);  // a running minute count is not restarted
    minutesSincePoll_ = 0;
    view_.showTimerState(QStringLiteral("Timer ON"));
}

void Monitor::onPollTimer()
{
    // The next minute tick comes a full minute after the poll.
    minuteTimer_->restart();
    minutesSincePoll_ = 0;
    view_.showElapsed(QStringLiteral("Elapsed: 0 min"));
    refreshGraphs(RefreshTrigger::Poll);
}

void Monitor::onMinuteTick()
{
    ++minutesSincePoll_;
    view_.showElapsed(QStringLiteral("Elapsed: %1 min").arg(minutesSincePoll_));
}

// ---------------------------------------------------------------------------
// Links, tray, settings and the end of the program

void Monitor::openHelp()
{
    // Started from the desktop menu the current directory is the home folder,
    // which holds no help.htm: the installed page is what helps there.
    const QString localPage = QDir::current().absoluteFilePath(QStringLiteral("help.htm"));
    const bool useInstalled = !QFileInfo(localPage).isFile() && QFileInfo(installedHelpPage_).isFile();
    desktop_.open(QUrl::fromLocalFile(useInstalled ? installedHelpPage_ : localPage));
}

void Monitor::openHomePage() { desktop_.open(QUrl(service_.homePage())); }

void Monitor::showFromTray() { view_.bringWindowBack(); }

QPoint Monitor::loadSettings()
{
    settings::LoadOutcome loaded = settings_.load();
    reportPasswordNotice(loaded.notice);
    // A key that cannot be opened leaves every value as it starts: position 0, 0.
    if (!loaded.values)
        return QPoint(0, 0);
    settings::StoredSettings& stored = *loaded.values;
    pollMinutes_ = stored.pollMinutes;
    login_ = stored.login;
    settings::wipe(password_);
    password_.swap(stored.password);
    return QPoint(stored.windowLeft, stored.windowTop);
}

void Monitor::saveSettings()
{
    // The position saved is where the window is now, which the user may have
    // moved; where the desktop does not tell, the stored one is kept.
    const QPoint at = view_.windowPosition().value_or(storedPosition_);
    settings::StoredSettings current{at.y(), at.x(), pollMinutes_, login_, password_};
    const auto wipeCopy = qScopeGuard([&] { settings::wipe(current.password); });
    reportPasswordNotice(settings_.save(current));
}

void Monitor::reportPasswordNotice(const std::string& notice)
{
    // A keyring that is locked or does not answer: the user learns why the
    // settings were not used, or where the password went instead.
    if (!notice.empty())
        failureReport_.show(QString::fromStdString(notice));
}

void Monitor::exitProgram()
{
    exitRequested_ = true;
    closeRequested();
}

bool Monitor::closeRequested()
{
    view_.hideWindow();
    // Without a notification area nothing could bring a hidden window back:
    // closing is Exit there.
    const bool exiting = exitRequested_ || !notificationArea_;
    if (!exiting || ended_)
        return false;
    bool saved = false;
    failureReport_.run([&] {
        saveSettings();
        saved = true;
    });
    if (!saved) {
        // Reported; Exit can be chosen again, or the window closed again.
        if (!notificationArea_)
            view_.bringWindowBack();
        return false;
    }
    ended_ = true;
    desktop_.endProgram();
    return true;
}

void Monitor::notificationAreaChanged(bool present)
{
    const bool wentAway = notificationArea_ && !present;
    notificationArea_ = present;
    if (wentAway && started_ && !ended_)
        view_.bringWindowBack();
}

void Monitor::endSession()
{
    if (ended_)
        return;
    ended_ = true;
    exitRequested_ = true;
    view_.hideWindow();
    // Before start-up nothing was loaded that could be saved.
    if (started_) {
        try {
            saveSettings();
        } catch (...) {
            // Nobody is left to read a report while the session ends: end regardless.
        }
    }
    desktop_.endProgram();
}

}  // namespace monitor
