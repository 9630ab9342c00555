// The monitor without a window: a view that records what it is shown (its
// message boxes stay open until the test closes them), a statistics service
// that answers from a script, the recording desktop with its clock advanced
// by hand, and a settings store in a folder of the test's own.
#pragma once

#include "monitor/Monitor.h"
#include "monitor/StatisticsService.h"
#include "monitor/View.h"
#include "pictures/PictureDecoder.h"
#include "settings/PlatformSettings.h"
#include "settings/SettingsStore.h"
#include "support/PngPicture.h"
#include "support/PrivateSettings.h"
#include "support/QtPrinters.h"
#include "support/RecordingDesktop.h"

#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace monitor {

inline void PrintTo(MessageKind kind, std::ostream* out)
{
    switch (kind) {
    case MessageKind::NoConnection:
        *out << "NoConnection";
        return;
    case MessageKind::LoginProblem:
        *out << "LoginProblem";
        return;
    case MessageKind::NoGraphData:
        *out << "NoGraphData";
        return;
    case MessageKind::Failure:
        *out << "Failure";
        return;
    }
}

inline void PrintTo(WorkStatus status, std::ostream* out)
{
    *out << (status == WorkStatus::Connecting ? "Connecting" : "Done");
}

}  // namespace monitor

namespace testing_support {

using monitor::GraphTab;
using monitor::MessageKind;
using monitor::WorkStatus;

// A small PNG picture, as the service sends its graphs.
inline QByteArray pngGraph(int width, int height = 40) { return pngBytes(width, height); }

// Answers as the real service does, later and one request at a time, from
// what the test scripted: a request waits until the test lets the service
// answer it (answerNext, settle), and one given up never answers. The graph
// bodies are decoded as the real service decodes them.
class ScriptedService : public monitor::StatisticsService {
public:
    QString hostName() const override { return QStringLiteral("stats.example:8080"); }
    QString homePage() const override { return QStringLiteral("http://stats.example:8080"); }

    void requestSessionToken(const std::string& login, const std::string& password,
                             std::function<void(monitor::TokenAnswer)> answered) override
    {
        expectNoneWaiting();
        calls.push_back("token " + login + "/" + password);
        waiting_ = Waiting{true, std::move(answered), {}};
    }

    void fetchGraph(GraphTab graph, const std::string& login, const std::string& token,
                    std::function<void(monitor::GraphAnswer)> answered) override
    {
        expectNoneWaiting();
        calls.push_back(std::string(graph == GraphTab::Hits ? "hits " : "pages ") + login + " " + token);
        waiting_ = Waiting{false, {}, std::move(answered)};
    }

    void giveUp() override
    {
        if (waiting_) {
            ++givenUp;
            waiting_.reset();
        }
    }

    // The script: the next token request is answered with this body, or
    // fails with this message; the next graph request gets this body (none:
    // no request could be made).
    void answerToken(std::string body) { tokenAnswers_.push_back(monitor::TokenAnswer(std::move(body))); }
    void failToken(const std::string& message)
    {
        tokenAnswers_.push_back(outcome::Unexpected(QString::fromStdString(message)));
    }
    void answerGraph(const std::optional<QByteArray>& body)
    {
        if (!body) {
            graphAnswers_.push_back(outcome::Unexpected(QStringLiteral("could not connect")));
            return;
        }
        auto picture = pictures::decodePicture(*body);
        if (picture)
            graphAnswers_.push_back(monitor::GraphAnswer(std::move(*picture)));
        else
            graphAnswers_.push_back(outcome::Unexpected(QString::fromStdString(picture.error().detail)));
    }

    // Every graph request the script holds nothing for gets this body (a
    // service that keeps answering while a test counts polls).
    void answerEveryGraphWith(const QByteArray& body) { everyGraph_ = body; }

    // A request waits for its answer.
    bool waiting() const { return waiting_.has_value(); }
    bool waitingForToken() const { return waiting_ && waiting_->forToken; }

    // Answers the request that waits from the script; false when none waits
    // or the script holds nothing for it.
    bool answerNext()
    {
        if (!waiting_)
            return false;
        if (waiting_->forToken) {
            if (tokenAnswers_.empty())
                return false;
            const monitor::TokenAnswer answer = tokenAnswers_.front();
            tokenAnswers_.pop_front();
            const auto answered = std::move(waiting_->tokenAnswered);
            waiting_.reset();
            answered(answer);
            return true;
        }
        if (graphAnswers_.empty() && everyGraph_)
            answerGraph(*everyGraph_);
        if (graphAnswers_.empty())
            return false;
        const monitor::GraphAnswer answer = graphAnswers_.front();
        graphAnswers_.pop_front();
        const auto answered = std::move(waiting_->graphAnswered);
        waiting_.reset();
        answered(answer);
        return true;
    }

    // Answers from the script for as long as requests come that it answers.
    void settle()
    {
        while (answerNext()) {
        }
    }

    std::vector<std::string> calls;  // "token login/password", "hits login token", "pages login token"
    int givenUp = 0;                 // requests given up while they waited

private:
    struct Waiting {
        bool forToken;
        std::function<void(monitor::TokenAnswer)> tokenAnswered;
        std::function<void(monitor::GraphAnswer)> graphAnswered;
    };

    void expectNoneWaiting() const
    {
        if (waiting_)
            ADD_FAILURE() << "a second request while one waits";
    }

    std::optional<Waiting> waiting_;
    std::deque<monitor::TokenAnswer> tokenAnswers_;
    std::deque<monitor::GraphAnswer> graphAnswers_;
    std::optional<QByteArray> everyGraph_;
};

// What the main window would show, and the little it does on its own: the
// period field runs its change handler only when its text changes, showing
// the window gives it the focus (which checks connectivity), and its message
// boxes open one at a time and stay open until the test closes them.
class RecordingView : public monitor::View {
public:
    void showWorkStatus(WorkStatus status) override { workStatus = status; }
    void showPollingState(bool on) override { polling = on; }
    void showMinutesSincePoll(int minutes) override { minutesSincePoll = minutes; }
    void showBusy(bool isBusy) override { busy = isBusy; }
    void showGraph(GraphTab tab, const QImage& graph) override { graphs[index(tab)] = graph; }
    void clearGraph(GraphTab tab) override { graphs[index(tab)] = QImage(); }
    void showPollPeriod(int minutes) override { periodText = QString::number(std::clamp(minutes, 0, 1440)); }
    void placeWindow(const QPoint& topLeft) override { position = topLeft; }
    std::optional<QPoint> windowPosition() const override
    {
        return positionKnown ? std::optional<QPoint>(position) : std::nullopt;
    }
    void showWindow() override
    {
        visible = true;
        if (onWindowShown)
            onWindowShown();
    }
    void bringWindowBack() override { visible = true; }
    void hideWindow() override { visible = false; }
    void askForCredentials() override
    {
        dialogVisible = true;
        ++dialogShown;
    }
    void closeLoginDialog() override
    {
        dialogVisible = false;
        if (visible && onWindowShown)
            onWindowShown();  // the focus comes back to the window from the dialog
    }
    void showPasswordNotice(settings::PasswordNotice notice) override { passwordNotices.push_back(notice); }
    void showMessage(const monitor::Message& message, std::function<void()> closed) override
    {
        messages.push_back(message);
        open_.push_back(std::move(closed));
    }

    // The user types into the period field: a change handler run only when
    // the text changes.
    void typePeriod(const QString& text)
    {
        if (text == periodText)
            return;
        periodText = text;
        if (onPeriodTyped)
            onPeriodTyped(text);
    }

    // A box is on screen (boxes open one at a time: the first not closed).
    bool messageOpen() const { return !open_.empty(); }
    MessageKind openMessage() const { return messages[messages.size() - open_.size()].kind; }
    // The user presses OK on the box on screen; what follows it runs.
    void closeMessage()
    {
        if (open_.empty()) {
            ADD_FAILURE() << "no message box is open";
            return;
        }
        std::function<void()> closed = std::move(open_.front());
        open_.pop_front();
        if (closed)
            closed();
    }
    std::vector<MessageKind> messageKinds() const
    {
        std::vector<MessageKind> kinds;
        for (const monitor::Message& m : messages)
            kinds.push_back(m.kind);
        return kinds;
    }

    bool showsGraph(GraphTab t) const { return graphs[index(t)].width() != 0; }
    int graphWidth(GraphTab t) const { return graphs[index(t)].width(); }

    std::optional<WorkStatus> workStatus;  // nothing shown yet
    std::optional<bool> polling;           // the timer-state pane: empty until polling is first switched
    int minutesSincePoll = 0;              // the elapsed pane starts at 0
    bool busy = false;
    QString periodText = QStringLiteral("0");
    QPoint position;
    bool positionKnown = true;  // false: the desktop does not tell (Wayland)
    bool visible = false;
    bool dialogVisible = false;
    int dialogShown = 0;
    std::vector<monitor::Message> messages;  // every box asked for, in order
    std::vector<settings::PasswordNotice> passwordNotices;
    std::function<void(const QString&)> onPeriodTyped;
    std::function<void()> onWindowShown;

private:
    static int index(GraphTab t) { return t == GraphTab::Hits ? 0 : 1; }
    QImage graphs[2];
    std::deque<std::function<void()>> open_;
};

class MonitorTest : public ::testing::Test, protected PrivateSettings {
protected:
    static constexpr std::uint64_t kMinute = 60000;

    void SetUp() override
    {
        openPrivateSettings();
        view.onPeriodTyped = [this](const QString& text) { handle([&] { monitor->applyPollPeriod(text); }); };
        view.onWindowShown = [this] { monitor->checkConnectivity(); };
        // Between two ticks the service answers what the test scripted.
        desktop.clock.afterEachExpiry = [this] { service.settle(); };
    }

    void TearDown() override { monitor.reset(); }

    // Builds the monitor and runs start-up, as the program entry does.
    void start() { startOn(*settingsStore); }

    // Builds the monitor on another settings store, and runs start-up.
    void startOn(settings::SettingsStore& store)
    {
        monitor =
            std::make_unique<monitor::Monitor>(monitor::Environment{service, desktop, store, installedHelpPage}, view);
        // As the window tells before start-up.
        monitor->notificationAreaChanged(notificationArea);
        handle([&] { monitor->start(); });
    }

    // Stores these settings, then starts.
    void startWith(const settings::StoredSettings& stored)
    {
        settingsStore->save(stored);
        start();
    }

    // Starts holding the credentials and, after a successful initial load,
    // this token; what the load asked and showed is then forgotten.
    void startSignedIn(const std::string& token, const std::string& login = "owner", const std::string& password = "pw")
    {
        startWith({0, 0, 0, login, password});
        service.answerToken(token);
        service.answerGraph(pngGraph(64));
        service.answerGraph(pngGraph(32));
        handle([&] { monitor->windowPainted(); });
        ASSERT_FALSE(service.waiting());
        service.calls.clear();
        view.messages.clear();
    }

    // An event as the event loop delivers it; then the service answers
    // whatever the test has scripted for the requests that follow.
    void handle(const std::function<void()>& event)
    {
        event();
        service.settle();
    }

    // The user presses OK on the box on screen; the service then answers
    // what is scripted.
    void closeMessage()
    {
        handle([&] { view.closeMessage(); });
    }

    RecordingDesktop desktop;
    ScriptedService service;
    RecordingView view;
    std::unique_ptr<monitor::Monitor> monitor;
    QString installedHelpPage;     // as the program entry passes it; empty: none
    bool notificationArea = true;  // a desktop that shows the tray icon
};

}  // namespace testing_support
