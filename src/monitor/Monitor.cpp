#include "monitor/Monitor.h"

#include "desktop/Desktop.h"
#include "desktop/FailureReport.h"
#include "monitor/StatisticsService.h"
#include "settings/Secret.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QUrl>

#include <charconv>
#include <stdexcept>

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

Monitor::Monitor(Environment environment, Screen& screen)
    : service_(environment.service),
      desktop_(environment.desktop),
      failureReport_(environment.failureReport),
      settings_(environment.settings),
      installedHelpPage_(environment.installedHelpPage),
      screen_(screen),
      hitsLoader_(GraphTab::Hits, service_, screen, [this] { onGraphLoaded(); }),
      pagesLoader_(GraphTab::Pages, service_, screen, [this] { onGraphLoaded(); }),
      pollTimer_(desktop_.timers(), [this] { failureReport_.run([this] { onPollTimer(); }); }),
      minuteTimer_(desktop_.timers(), [this] { failureReport_.run([this] { onMinuteTick(); }); })
{
    minuteTimer_.setInterval(kMinuteMs);
}

Monitor::~Monitor() { settings::wipe(password_); }

void Monitor::start()
{
    screen_.placeWindow(loadSettings());
    // The field's change arms polling, exactly as when the user types.
    screen_.showPollPeriod(pollMinutes_);
    // Showing gives the window the focus, which runs the connectivity check
    // before the graphs are cleared.
    screen_.showWindow();
    screen_.clearGraph(GraphTab::Hits);
    screen_.clearGraph(GraphTab::Pages);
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

void Monitor::showConnecting() { screen_.showWorkStatus(QStringLiteral("Connecting to ") + service_.hostName()); }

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
    screen_.showWorkStatus(QStringLiteral("OK"));
    if (refusedBefore_)  // the first refusal of a run is silent
        desktop_.showMessage(
            QStringLiteral("Could not connect to Brovanta - invalid login/password or account does not exist."),
            QStringLiteral("Login Problem"), desktop::MessageIcon::Warning);
    refusedBefore_ = true;
    screen_.askForCredentials();
}

void Monitor::startInitialLoad()
{
    if (initialLoadStarted_)
        return;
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
    screen_.closeLoginDialog();
    startInitialLoad();
}

// ---------------------------------------------------------------------------
// Graph refresh

void Monitor::refreshGraphs(RefreshTrigger trigger)
{
    // At most one refresh at a time: a click or a poll that arrives while one
    // runs (in its pending events or an open message box) is dropped. The
    // next poll comes one period later as usual.
    if (refreshRunning_)
        return;
    refreshRunning_ = true;
    const auto finished = qScopeGuard([this] { refreshRunning_ = false; });
    runRefresh(trigger);
}

void Monitor::runRefresh(RefreshTrigger trigger)
{
    screen_.clearGraph(GraphTab::Hits);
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

    const GraphTab active = screen_.activeTab();
    if (trigger == RefreshTrigger::Button) {
        (active == GraphTab::Hits ? hitsLoader_ : pagesLoader_).load(login_, sessionToken_);
    } else {
        hitsLoader_.load(login_, sessionToken_);
        pagesLoader_.load(login_, sessionToken_);
    }

    // Only the active tab's graph is reported missing.
    if (active == GraphTab::Hits && !screen_.showsGraph(GraphTab::Hits))
        reportMissingGraph();
    if (active == GraphTab::Pages && !screen_.showsGraph(GraphTab::Pages))
        reportMissingGraph();

    desktop_.processPendingEvents();
    if (trigger == RefreshTrigger::Poll)
        screen_.bringWindowBack();  // back from the notification area
}

void Monitor::onGraphLoaded() { screen_.showWorkStatus(QStringLiteral("OK")); }

void Monitor::reportMissingGraph()
{
    screen_.showWorkStatus(QStringLiteral("OK"));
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
        pollTimer_.setEnabled(false);
        minuteTimer_.setEnabled(false);
        screen_.showTimerState(QStringLiteral("Timer OFF"));
        return;
    }
    pollMinutes_ = minutes;
    pollTimer_.setInterval(static_cast<std::uint32_t>(minutes) * kMinuteMs);
    pollTimer_.setEnabled(true);
    minuteTimer_.setEnabled(true);  // a running minute count is not restarted
    minutesSincePoll_ = 0;
    screen_.showTimerState(QStringLiteral("Timer ON"));
}

void Monitor::acceptPeriodKey(char& key)
{
    const bool digit = key >= '0' && key <= '9';
    if (!digit && key != '\b' && key != '\t')
        key = '\n';
}

void Monitor::onPollTimer()
{
    // The next minute tick comes a full minute after the poll.
    minuteTimer_.restart();
    minutesSincePoll_ = 0;
    screen_.showElapsed(QStringLiteral("Elapsed: 0 min"));
    refreshGraphs(RefreshTrigger::Poll);
}

void Monitor::onMinuteTick()
{
    ++minutesSincePoll_;
    screen_.showElapsed(QStringLiteral("Elapsed: %1 min").arg(minutesSincePoll_));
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

void Monitor::showFromTray() { screen_.bringWindowBack(); }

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
    // The position saved is where the window is now, which the user may have moved.
    const QPoint at = screen_.windowPosition();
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
    screen_.closeWindow();
}

bool Monitor::closeRequested()
{
    screen_.hideWindow();
    return exitRequested_;
}

void Monitor::endSession()
{
    exitRequested_ = true;
    screen_.hideWindow();
    try {
        saveSettings();
    } catch (...) {
        // Nobody is left to read a report while the session ends: end regardless.
    }
}

}  // namespace monitor
