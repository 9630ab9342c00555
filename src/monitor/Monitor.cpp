#include "monitor/Monitor.h"

#include "MonitorLog.h"
#include "desktop/Desktop.h"
#include "desktop/Timer.h"
#include "monitor/View.h"
#include "settings/SaveFailed.h"
#include "settings/Secret.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QUrl>

#include <algorithm>
#include <charconv>
#include <exception>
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

Monitor::Monitor(const Environment& environment, View& view)
    : service_(environment.service),
      desktop_(environment.desktop),
      settings_(environment.settings),
      installedHelpPage_(environment.installedHelpPage),
      view_(view),
      pollTimer_(desktop_.createTimer([this] { onPollTimer(); })),
      minuteTimer_(desktop_.createTimer([this] { onMinuteTick(); }))
{
    minuteTimer_->setInterval(kMinuteMs);
}

Monitor::~Monitor()
{
    if (waitsForTheService())
        service_.giveUp();  // no answer may come back to a monitor that is gone
    settings::wipe(password_);
}

// ---------------------------------------------------------------------------
// The state machine

const char* Monitor::nameOf(Activity activity)
{
    switch (activity) {
    case Activity::NotStarted:
        return "not started";
    case Activity::Idle:
        return "idle";
    case Activity::AskingForToken:
        return "asking for a session token";
    case Activity::FetchingHits:
        return "fetching the hits graph";
    case Activity::FetchingPages:
        return "fetching the pages graph";
    case Activity::ReportingRefusal:
        return "reporting a refused session";
    case Activity::ReportingMissingGraph:
        return "reporting a missing graph";
    case Activity::Ended:
        break;
    }
    return "ended";
}

void Monitor::enter(Activity activity)
{
    if (activity != activity_)
        qCDebug(monitorLog) << nameOf(activity_) << "->" << nameOf(activity);
    const bool waitedBefore = waitsForTheService();
    activity_ = activity;
    ++turn_;
    if (waitsForTheService() != waitedBefore)
        view_.showBusy(!waitedBefore);
}

bool Monitor::waitsForTheService() const
{
    return activity_ == Activity::AskingForToken || activity_ == Activity::FetchingHits
        || activity_ == Activity::FetchingPages;
}

bool Monitor::refreshUnderWay() const
{
    switch (activity_) {
    case Activity::AskingForToken:
    case Activity::FetchingHits:
    case Activity::FetchingPages:
    case Activity::ReportingRefusal:
    case Activity::ReportingMissingGraph:
        return true;
    case Activity::NotStarted:
    case Activity::Idle:
    case Activity::Ended:
        break;
    }
    return false;
}

void Monitor::abandonRefresh()
{
    if (waitsForTheService())
        service_.giveUp();
    if (refreshUnderWay())
        enter(Activity::Idle);
}

std::function<void()> Monitor::unlessMovedOn(std::function<void()> then)
{
    return [this, turn = turn_, then = std::move(then)] {
        if (turn == turn_)
            then();
    };
}

void Monitor::show(const Message& message, std::function<void()> closed)
{
    if (activity_ != Activity::Ended)
        view_.showMessage(message, std::move(closed));
}

bool Monitor::reportingFailures(const std::function<void()>& step)
{
    try {
        step();
        return true;
    } catch (const std::exception& failure) {
        show({MessageKind::Failure, QString::fromUtf8(failure.what())});
    } catch (...) {
        show({MessageKind::Failure, QStringLiteral("Unknown error")});
    }
    return false;
}

// ---------------------------------------------------------------------------
// Start-up

void Monitor::start()
{
    if (activity_ != Activity::NotStarted)
        return;
    storedPosition_ = loadSettings();
    view_.placeWindow(storedPosition_);
    // The period field starts at "0" and shows the stored period brought
    // within its range: any other period is a change of its text, which arms
    // polling exactly as typing it would. A stored 0 changes nothing.
    const int shownPeriod = std::clamp(pollMinutes_, 0, 1440);
    view_.showPollPeriod(shownPeriod);
    if (shownPeriod != 0)
        applyPollPeriod(QString::number(shownPeriod));
    // Cleared before the window shows, not after: the first paint may start
    // the initial load while the connectivity warning is still open, and
    // what that load shows must stay.
    view_.clearGraph(GraphTab::Hits);
    view_.clearGraph(GraphTab::Pages);
    enter(Activity::Idle);
    // Showing gives the window the focus, which runs the connectivity check.
    view_.showWindow();
}

void Monitor::checkConnectivity()
{
    if (activity_ != Activity::Ended && !desktop_.isNetworkConnected())
        show({MessageKind::NoConnection});
}

// ---------------------------------------------------------------------------
// Session and refresh

void Monitor::windowPainted()
{
    if (activity_ == Activity::NotStarted || activity_ == Activity::Ended || initialLoadStarted_)
        return;
    startInitialLoad();
}

void Monitor::startInitialLoad()
{
    // The load asks for a token of its own and fetches both graphs: a
    // refresh still under way has nothing left to add.
    abandonRefresh();
    initialLoadStarted_ = true;
    refresh_ = Refresh{Trigger::Poll, activeTab_};
    view_.showWorkStatus(WorkStatus::Connecting);
    requestSessionToken([this] {
        view_.clearGraph(GraphTab::Hits);
        view_.showWorkStatus(WorkStatus::Connecting);
        judgeSessionToken();
    });
}

void Monitor::logIn(const std::string& login, const std::string& password)
{
    if (activity_ == Activity::NotStarted || activity_ == Activity::Ended)
        return;
    login_ = login;
    settings::wipe(password_);
    password_ = password;
    // With the dialog gone the window takes the focus back, so the
    // connectivity check comes before the load.
    view_.closeLoginDialog();
    startInitialLoad();
}

void Monitor::refreshGraphs()
{
    // At most one refresh at a time: a click while one runs (or its box is
    // open) is dropped.
    if (activity_ != Activity::Idle) {
        qCDebug(monitorLog) << "Refresh Graph dropped while" << nameOf(activity_);
        return;
    }
    refresh_ = Refresh{Trigger::Button, activeTab_};
    view_.clearGraph(GraphTab::Hits);
    view_.showWorkStatus(WorkStatus::Connecting);
    requestSessionToken([this] { judgeSessionToken(); });
}

void Monitor::requestSessionToken(const std::function<void()>& then)
{
    if (login_.empty() || password_.empty()) {
        sessionToken_ = kNoSession;
        then();
        return;
    }
    enter(Activity::AskingForToken);
    service_.requestSessionToken(login_, password_, [this, then, turn = turn_](const TokenAnswer& answer) {
        if (turn != turn_)
            return;
        if (!answer) {
            // The token held stays, and so does "Connecting to": the refresh
            // ends here and the user hears why.
            qCWarning(monitorLog) << "no session token:" << answer.error();
            enter(Activity::Idle);
            show({MessageKind::Failure, answer.error()});
            return;
        }
        sessionToken_ = *answer;
        then();
    });
}

void Monitor::judgeSessionToken()
{
    if (isRefused(sessionToken_)) {
        reportRefusal();
        return;
    }
    const GraphTab first = refresh_.trigger == Trigger::Poll ? GraphTab::Hits : refresh_.tab;
    enter(first == GraphTab::Hits ? Activity::FetchingHits : Activity::FetchingPages);
    fetchNextGraph();
}

void Monitor::reportRefusal()
{
    qCDebug(monitorLog) << (login_.empty() || password_.empty() ? "no login or password to sign in with"
                                                                : "the service refused the session");
    view_.showWorkStatus(WorkStatus::Done);
    const auto askForCredentials = [this] {
        refusedBefore_ = true;
        view_.askForCredentials();
        enter(Activity::Idle);
    };
    if (!refusedBefore_) {  // the first refusal of a run is silent
        askForCredentials();
        return;
    }
    enter(Activity::ReportingRefusal);
    show({MessageKind::LoginProblem}, unlessMovedOn(askForCredentials));
}

void Monitor::fetchNextGraph()
{
    const GraphTab graph = activity_ == Activity::FetchingHits ? GraphTab::Hits : GraphTab::Pages;
    service_.fetchGraph(graph, login_, sessionToken_, [this, graph, turn = turn_](const GraphAnswer& answer) {
        if (turn == turn_)
            graphAnswered(graph, answer);
    });
}

void Monitor::graphAnswered(GraphTab graph, const GraphAnswer& answer)
{
    if (!answer)
        qCWarning(monitorLog).nospace() << (graph == GraphTab::Hits ? "hits" : "pages")
                                        << " graph not shown: " << answer.error();
    if (answer) {
        view_.showGraph(graph, *answer);
        if (graph == GraphTab::Hits)
            refresh_.hitsShown = true;
        else
            pagesViewShowsGraph_ = true;
    }
    // Every fetch ends with "OK", failed or not: it marks the end of the work.
    view_.showWorkStatus(WorkStatus::Done);
    if (graph == GraphTab::Hits && refresh_.trigger == Trigger::Poll) {
        enter(Activity::FetchingPages);
        fetchNextGraph();
        return;
    }
    // Only the graph of the tab the refresh was for is reported missing.
    const bool shown = refresh_.tab == GraphTab::Hits ? refresh_.hitsShown : pagesViewShowsGraph_;
    if (shown) {
        finishRefresh();
        return;
    }
    enter(Activity::ReportingMissingGraph);
    show({MessageKind::NoGraphData}, unlessMovedOn([this] { finishRefresh(); }));
}

void Monitor::finishRefresh()
{
    if (refresh_.trigger == Trigger::Poll)
        view_.bringWindowBack();  // back from the notification area
    enter(Activity::Idle);
}

void Monitor::turnTab(GraphTab tab) { activeTab_ = tab; }

// ---------------------------------------------------------------------------
// Poll scheduler

void Monitor::applyPollPeriod(const QString& text)
{
    if (activity_ == Activity::Ended)
        return;
    reportingFailures([&] {
        const std::int32_t minutes = text.isEmpty() ? 0 : pollMinutesFrom(text);
        if (minutes == 0) {
            // The last period stays, and is what the settings keep.
            pollTimer_->setEnabled(false);
            minuteTimer_->setEnabled(false);
            view_.showPollingState(false);
            return;
        }
        pollMinutes_ = minutes;
        pollTimer_->setInterval(static_cast<std::uint32_t>(minutes) * kMinuteMs);
        pollTimer_->setEnabled(true);
        minuteTimer_->setEnabled(true);  // a running minute count is not restarted
        minutesSincePoll_ = 0;
        view_.showPollingState(true);
    });
}

void Monitor::onPollTimer()
{
    if (activity_ == Activity::Ended)
        return;
    // The next minute tick comes a full minute after the poll.
    if (!reportingFailures([this] { minuteTimer_->restart(); }))
        return;
    minutesSincePoll_ = 0;
    view_.showMinutesSincePoll(0);
    // One refresh at a time: a poll that falls due while one runs, or while
    // its box is open, refreshes nothing; the next comes a period later.
    if (activity_ != Activity::Idle) {
        qCDebug(monitorLog) << "poll refreshes nothing while" << nameOf(activity_);
        return;
    }
    refresh_ = Refresh{Trigger::Poll, activeTab_};
    view_.clearGraph(GraphTab::Hits);
    view_.showWorkStatus(WorkStatus::Connecting);
    judgeSessionToken();  // a poll uses the token held
}

void Monitor::onMinuteTick()
{
    if (activity_ == Activity::Ended)
        return;
    ++minutesSincePoll_;
    view_.showMinutesSincePoll(minutesSincePoll_);
}

// ---------------------------------------------------------------------------
// Links, tray, settings and the end of the program

void Monitor::openHelp()
{
    if (activity_ == Activity::Ended)
        return;
    // Started from the desktop menu the current directory is the home folder,
    // which holds no help.htm: the installed page is what helps there.
    const QString localPage = QDir::current().absoluteFilePath(QStringLiteral("help.htm"));
    const bool useInstalled = !QFileInfo(localPage).isFile() && QFileInfo(installedHelpPage_).isFile();
    desktop_.open(QUrl::fromLocalFile(useInstalled ? installedHelpPage_ : localPage));
}

void Monitor::openHomePage()
{
    if (activity_ != Activity::Ended)
        desktop_.open(QUrl(service_.homePage()));
}

void Monitor::showFromTray()
{
    if (activity_ != Activity::NotStarted && activity_ != Activity::Ended)
        view_.bringWindowBack();
}

QPoint Monitor::loadSettings()
{
    settings::LoadOutcome loaded = settings_.load();
    // A key that cannot be opened leaves every value as it starts: position 0, 0.
    QPoint position(0, 0);
    if (!loaded.values)
        qCWarning(settingsLog) << "nothing read:" << loaded.values.error().detail.c_str();
    else if (!loaded.unreadable.empty())
        qCWarning(settingsLog) << "the defaults, since a stored value could not be read:" << loaded.unreadable.c_str();
    else
        qCDebug(settingsLog) << "loaded";
    if (loaded.values) {
        settings::StoredSettings& stored = *loaded.values;
        pollMinutes_ = stored.pollMinutes;
        login_ = stored.login;
        settings::wipe(password_);
        password_.swap(stored.password);
        position = QPoint(stored.windowLeft, stored.windowTop);
    }
    // A keyring that is locked or does not answer: the user learns why the
    // settings were not used. The values are kept first, so an Exit while
    // the notice is up saves what was loaded.
    if (loaded.notice != settings::PasswordNotice::None)
        view_.showPasswordNotice(loaded.notice);
    return position;
}

void Monitor::saveSettings()
{
    // The position saved is where the window is now, which the user may have
    // moved; where the desktop does not tell, the stored one is kept.
    const QPoint at = view_.windowPosition().value_or(storedPosition_);
    settings::StoredSettings current{at.y(), at.x(), pollMinutes_, login_, password_};
    const auto wipeCopy = qScopeGuard([&] { settings::wipe(current.password); });
    settings::PasswordNotice notice = settings::PasswordNotice::None;
    try {
        notice = settings_.save(current);
    } catch (const settings::SaveFailed& failed) {
        qCWarning(settingsLog) << "not saved:" << failed.detail().c_str();
        throw;
    }
    qCDebug(settingsLog) << "saved";
    if (notice != settings::PasswordNotice::None)
        view_.showPasswordNotice(notice);
}

void Monitor::endProgram()
{
    enter(Activity::Ended);
    pollTimer_->setEnabled(false);
    minuteTimer_->setEnabled(false);
    desktop_.endProgram();
}

void Monitor::exitProgram()
{
    if (activity_ == Activity::Ended)
        return;
    exitRequested_ = true;
    closeRequested();
}

bool Monitor::closeRequested()
{
    if (activity_ == Activity::Ended)
        return false;
    view_.hideWindow();
    // Without a notification area nothing could bring a hidden window back:
    // closing is Exit there.
    if (!exitRequested_ && notificationArea_)
        return false;
    // Nothing more goes on the wire once the user has chosen to end.
    abandonRefresh();
    // Before start-up nothing was loaded that could be saved.
    if (activity_ != Activity::NotStarted && !reportingFailures([this] { saveSettings(); })) {
        // Reported; Exit can be chosen again, or the window closed again.
        if (!notificationArea_)
            view_.bringWindowBack();
        return false;
    }
    endProgram();
    return true;
}

void Monitor::notificationAreaChanged(bool present)
{
    const bool wentAway = notificationArea_ && !present;
    notificationArea_ = present;
    if (wentAway && activity_ != Activity::NotStarted && activity_ != Activity::Ended)
        view_.bringWindowBack();
}

void Monitor::endSession()
{
    if (activity_ == Activity::Ended)
        return;
    exitRequested_ = true;
    view_.hideWindow();
    abandonRefresh();
    if (activity_ != Activity::NotStarted) {
        try {
            saveSettings();
        } catch (...) {
            // Nobody is left to read a report while the session ends: end regardless.
        }
    }
    endProgram();
}

}  // namespace monitor
