// The monitor without a window: a view that records what it is shown, a
// statistics service that answers from a script, the recording desktop with
// its clock advanced by hand, and a settings store in a folder of the test's
// own.
#pragma once

#include "desktop/FailureReport.h"
#include "monitor/Monitor.h"
#include "monitor/StatisticsService.h"
#include "monitor/View.h"
#include "settings/PlatformSettings.h"
#include "settings/SettingsStore.h"
#include "support/PrivateSettings.h"
#include "support/QtPrinters.h"
#include "support/RecordingDesktop.h"

#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace testing_support {

using monitor::GraphTab;

// A small PNG picture, as the service sends its graphs.
inline QByteArray pngGraph(int width, int height = 40)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(qRgb(10, 200, 30));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class ScriptedService : public monitor::StatisticsService {
public:
    struct TokenAnswer {
        std::string body;
        std::string failure;  // not empty: the request fails with this message
    };

    QString hostName() const override { return QStringLiteral("stats.example:8080"); }
    QString homePage() const override { return QStringLiteral("http://stats.example:8080"); }

    std::string requestSessionToken(const std::string& login, const std::string& password) override
    {
        calls.push_back("token " + login + "/" + password);
        if (whileAsked)
            whileAsked();
        if (tokenAnswers.empty())
            throw std::runtime_error("no login answer scripted");
        const TokenAnswer answer = tokenAnswers.front();
        tokenAnswers.pop_front();
        if (!answer.failure.empty())
            throw std::runtime_error(answer.failure);
        return answer.body;
    }

    std::optional<QByteArray> fetchGraph(GraphTab graph, const std::string& login, const std::string& token) override
    {
        calls.push_back(std::string(graph == GraphTab::Hits ? "hits " : "pages ") + login + " " + token);
        if (whileFetching)
            whileFetching();
        if (graphAnswers.empty())
            return std::nullopt;
        const GraphAnswer answer = graphAnswers.front();
        graphAnswers.pop_front();
        if (!answer.made)
            return std::nullopt;
        return answer.body;
    }

    void answerToken(std::string body) { tokenAnswers.push_back({std::move(body), {}}); }
    void failToken(std::string message) { tokenAnswers.push_back({{}, std::move(message)}); }
    void answerGraph(const std::optional<QByteArray>& body)
    {
        graphAnswers.push_back({body.has_value(), body.value_or(QByteArray())});
    }

    std::deque<TokenAnswer> tokenAnswers;
    struct GraphAnswer {
        bool made;  // false: no request could be made
        QByteArray body;
    };
    std::deque<GraphAnswer> graphAnswers;
    std::vector<std::string> calls;       // "token login/password", "hits login token", "pages login token"
    std::function<void()> whileAsked;     // runs while a token request is under way
    std::function<void()> whileFetching;  // runs while a graph request is under way
};

// What the main window would show, and the little it does on its own: the
// period field runs its change handler only when its text changes, and
// showing the window gives it the focus, which checks connectivity.
class RecordingView : public monitor::View {
public:
    void showWorkStatus(const QString& text) override { workStatus = text; }
    void showTimerState(const QString& text) override { timerState = text; }
    void showElapsed(const QString& text) override { elapsed = text; }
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

    bool showsGraph(GraphTab t) const { return graphs[index(t)].width() != 0; }
    int graphWidth(GraphTab t) const { return graphs[index(t)].width(); }

    QString workStatus;
    QString timerState;
    QString elapsed = QStringLiteral("Elapsed: 0 min");
    QString periodText = QStringLiteral("0");
    QPoint position;
    bool positionKnown = true;  // false: the desktop does not tell (Wayland)
    bool visible = false;
    bool dialogVisible = false;
    int dialogShown = 0;
    std::function<void(const QString&)> onPeriodTyped;
    std::function<void()> onWindowShown;

private:
    static int index(GraphTab t) { return t == GraphTab::Hits ? 0 : 1; }
    QImage graphs[2];
};

class MonitorTest : public ::testing::Test, protected PrivateSettings {
protected:
    static constexpr std::uint64_t kMinute = 60000;

    void SetUp() override
    {
        openPrivateSettings();
        // Run every handler the way the window enters it: through the failure report.
        view.onPeriodTyped = [this](const QString& text) { handle([&] { monitor->applyPollPeriod(text); }); };
        view.onWindowShown = [this] { handle([&] { monitor->checkConnectivity(); }); };
    }

    void TearDown() override { monitor.reset(); }

    // Builds the monitor and runs start-up, as the program entry does.
    void start() { startOn(*settingsStore); }

    // Builds the monitor on another settings store, and runs start-up.
    void startOn(settings::SettingsStore& store)
    {
        monitor = std::make_unique<monitor::Monitor>(
            monitor::Environment{service, desktop, failureReport, store, installedHelpPage}, view);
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
        service.calls.clear();
        desktop.messages.clear();
    }

    void handle(const std::function<void()>& handler) { failureReport.run(handler); }

    RecordingDesktop desktop;
    const desktop::FailureReport failureReport{desktop, QStringLiteral("Brovanta")};
    ScriptedService service;
    RecordingView view;
    std::unique_ptr<monitor::Monitor> monitor;
    QString installedHelpPage;     // as the program entry passes it; empty: none
    bool notificationArea = true;  // a desktop that shows the tray icon
};

}  // namespace testing_support
