// The window never stops answering: while the service takes its time the
// window handles the user's events, and what the user does meanwhile (Log
// In, Exit, closing a box) has the effect it has at any other time. Against
// a real peer on loopback; where the boxes themselves matter, on the real
// desktop's boxes and Qt's own timers.
#include "support/RunEvents.h"
#include "support/ShortMinuteDesktop.h"
#include "support/WindowFixture.h"

#include "gui/ImageView.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

using namespace testing_support;

namespace {

// A token answer that trickles in over some seconds: a slow service.
PeerReply slowAnswer(const std::string& body, int byteIntervalMs = 400)
{
    PeerReply reply;
    reply.bytes = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    reply.trickle = body;
    reply.trickleIntervalMs = byteIntervalMs;
    return reply;
}

QMessageBox* openBox() { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); }

}  // namespace

class Responsiveness : public WindowTest {
protected:
    QAction* trayItem(const char* text) const
    {
        for (QAction* action : control<QMenu>("trayMenu")->actions())
            if (action->text() == QLatin1String(text))
                return action;
        ADD_FAILURE() << "no tray menu item " << text;
        return nullptr;
    }
    int graphWidth(const char* view) const { return control<gui::ImageView>(view)->pictureWidth(); }

    // Signed in: the initial load fetched a token and both graphs.
    void startSignedIn()
    {
        peer.reply(httpResponse(200, "token-1"));
        peer.reply(httpResponse(200, pngPicture(64, 40)));
        peer.reply(httpResponse(200, pngPicture(32, 20)));
        startWith({0, 0, 0, "owner", "pw"});
        settle();
        ASSERT_EQ(peer.requests().size(), 3u);
    }

    // Ends the program's objects, the service last: once it is gone no
    // request of the program can still reach the peer.
    void endEverything()
    {
        endProgram();
        service.reset();
    }
};

// While Refresh Graph waits for a slow service, the window handles what the
// user does: it says it is connecting and shows work in progress, the tabs
// turn, the period field takes a period, Help opens; the refresh still
// fetches and reports for the tab it started on.
TEST_F(Responsiveness, TheWindowHandlesTheUsersEventsWhileARequestWaits)
{
    startSignedIn();
    peer.reply(slowAnswer("token-2"));
    peer.reply(httpResponse(200, pngPicture(50, 30)));
    control<QPushButton>("refreshButton")->click();
    ASSERT_TRUE(peer.waitForRequests(4));

    EXPECT_EQ(statusText(), "Connecting to " + peer.baseUrl().substr(7));
    EXPECT_TRUE(busy());
    control<QTabWidget>("graphTabs")->setCurrentIndex(1);
    control<QLineEdit>("periodField")->setText(QStringLiteral("7"));
    control<QPushButton>("helpButton")->click();
    EXPECT_EQ(control<QLabel>("timerStatePane")->text(), QStringLiteral("Timer ON"));
    EXPECT_EQ(desktop.opened.size(), 1u);
    EXPECT_TRUE(busy()) << "all that while the token was still on its way";

    settle();
    const auto requests = peer.requests();
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_EQ(requests[4].rfind("GET /show_hits_vis.php?mode=0&account=owner&session=token-2 ", 0), 0u)
        << "the hits graph, for the tab the refresh started on";
    EXPECT_EQ(graphWidth("hitsView"), 50);
    EXPECT_EQ(statusText(), "OK");
    EXPECT_FALSE(busy());
    EXPECT_TRUE(desktop.messages.empty());
}

// The stored password is refused, the user types good credentials, clicks
// Refresh Graph and presses Log In while that refresh's token request still
// waits: the refresh ends quietly (no "Login Problem", no dialog from it),
// the dialog is gone at once and the typed credentials load both graphs.
TEST_F(Responsiveness, LogInWhileARefreshWaitsEndsItQuietlyAndSignsInWithTheTypedCredentials)
{
    peer.reply(httpResponse(200, "N/A"));
    startWith({0, 0, 0, "owner", "wrong"});
    settle();
    ASSERT_TRUE(loginShown());
    dialogControl<QLineEdit>("loginField")->setText("second");
    dialogControl<QLineEdit>("passwordField")->setText("pw2");

    peer.reply(slowAnswer("N/A"));
    peer.reply(httpResponse(200, "token-2"));
    peer.reply(httpResponse(200, pngPicture(64, 40)));
    peer.reply(httpResponse(200, pngPicture(32, 20)));
    control<QPushButton>("refreshButton")->click();
    ASSERT_TRUE(peer.waitForRequests(2)) << "the refresh's token request waits on the service";
    dialogControl<QPushButton>("logInButton")->click();
    EXPECT_FALSE(loginShown()) << "the dialog closes at once";
    settle();

    EXPECT_TRUE(desktop.messages.empty()) << desktop.messages.front().text.toStdString();
    EXPECT_FALSE(loginShown());
    EXPECT_EQ(graphWidth("hitsView"), 64);
    EXPECT_EQ(graphWidth("pagesView"), 32);
    const auto requests = peer.requests();
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_EQ(requests[2].rfind("GET /checklogin.php?account=second&password=pw2 ", 0), 0u);
}

// Exit chosen while a refresh is under way: the request is given up, nothing
// more goes on the wire, the settings are saved and the program ends.
TEST_F(Responsiveness, ExitWhileARefreshIsUnderWaySendsNothingMoreAndEnds)
{
    startSignedIn();
    peer.reply(slowAnswer("token-2"));
    peer.reply(httpResponse(200, pngPicture(50, 30)));
    main->move(40, 50);
    // Exit comes from the tray while the click's refresh is under way.
    QTimer::singleShot(0, main.get(), [&] { trayItem("Exit")->trigger(); });
    control<QPushButton>("refreshButton")->click();
    settle();
    EXPECT_EQ(desktop.programEnded, 1);
    EXPECT_EQ(saved().windowLeft, 40);
    EXPECT_EQ(saved().password, "pw");
    endEverything();
    for (std::size_t i = 3; i < peer.requests().size(); ++i)
        EXPECT_EQ(peer.requests()[i].rfind("GET /checklogin.php?", 0), 0u)
            << "after Exit no graph is fetched: " << peer.requests()[i];
}

class ResponsivenessOnRealBoxes : public Responsiveness {
protected:
    void SetUp() override
    {
        Responsiveness::SetUp();
        programDesktop = &realDesktop;
    }
    void TearDown() override
    {
        endEverything();
        Responsiveness::TearDown();
    }

    // What the program does meanwhile, and what the user does once a box is
    // up: a watcher on the event loop, as a user looking at the screen.
    void whenABoxIsOpen(std::function<bool(QMessageBox*)> act)
    {
        QObject::connect(&watcher, &QTimer::timeout, [this, act] {
            if (QMessageBox* box = openBox(); box && act(box))
                watcher.stop();
        });
        watcher.start(10);
    }

    ShortMinuteDesktop realDesktop;
    QTimer watcher;
};

// On a machine whose only network is loopback the connectivity warning
// opens at start-up, and the first paint starts the initial load while it is
// open. The user closes the warning once both graphs are drawn: they stay.
TEST_F(ResponsivenessOnRealBoxes, GraphsLoadedWhileTheStartUpWarningIsOpenStayWhenItCloses)
{
    realDesktop.networkConnected = false;
    peer.reply(httpResponse(200, "token-1"));
    peer.reply(httpResponse(200, pngPicture(64, 40)));
    peer.reply(httpResponse(200, pngPicture(32, 20)));
    bool closed = false;
    QElapsedTimer guard;
    guard.start();
    whenABoxIsOpen([&](QMessageBox* box) {
        const bool drawn = graphWidth("hitsView") > 0 && graphWidth("pagesView") > 0;
        if (!drawn && guard.elapsed() < 15000)
            return false;
        EXPECT_EQ(box->windowTitle(), QStringLiteral("Active internet connection not found"));
        box->accept();
        closed = true;
        return true;
    });
    startWith({0, 0, 0, "owner", "pw"});
    ASSERT_TRUE(runEventsUntil([&] { return closed; }));
    settle();
    EXPECT_EQ(graphWidth("hitsView"), 64);
    EXPECT_EQ(graphWidth("pagesView"), 32);
    EXPECT_EQ(peer.requests().size(), 3u) << "one load";
}

// Exit chosen from the tray while the "Login Problem" warning is open: the
// box is closed with the program, and what would have followed it (the
// login dialog) never comes.
TEST_F(ResponsivenessOnRealBoxes, ExitWhileAWarningIsOpenClosesItAndEndsAtOnce)
{
    peer.reply(httpResponse(200, "N/A"));
    startWith({0, 0, 0, "owner", "wrong"});
    settle();
    ASSERT_TRUE(loginShown());
    login()->hide();
    peer.reply(httpResponse(200, "N/A"));
    bool exited = false;
    whenABoxIsOpen([&](QMessageBox* box) {
        EXPECT_EQ(box->windowTitle(), QStringLiteral("Login Problem"));
        trayItem("Exit")->trigger();
        exited = true;
        return true;
    });
    control<QPushButton>("refreshButton")->click();
    ASSERT_TRUE(runEventsUntil([&] { return exited; }));
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(openBox(), nullptr) << "no box is left open";
    EXPECT_FALSE(loginShown()) << "nothing that followed the warning ran";
    EXPECT_EQ(saved().login, "owner");
}

// Polls fall due on time while a poll's warning box stays open: each starts
// the minute count again, and its own refresh is dropped as one runs. On
// Qt's own timers with minutes of 100 ms, a real box open for eight periods.
TEST_F(ResponsivenessOnRealBoxes, PollsComeOnTimeWhileAPollsWarningIsOpen)
{
    startWith({0, 0, 1, "", ""});
    settle();  // no credentials: the first refusal is silent, the dialog shows
    ASSERT_TRUE(loginShown());

    QStringList elapsedWhileOpen;
    QElapsedTimer openFor;
    bool closed = false;
    whenABoxIsOpen([&](QMessageBox* box) {
        if (!openFor.isValid())
            openFor.start();
        const QString elapsed = control<QLabel>("elapsedPane")->text();
        if (elapsedWhileOpen.isEmpty() || elapsedWhileOpen.back() != elapsed)
            elapsedWhileOpen << elapsed;
        if (openFor.elapsed() < 8 * 100)
            return false;
        box->accept();
        closed = true;
        return true;
    });
    ASSERT_TRUE(runEventsUntil([&] { return closed; }));
    EXPECT_TRUE(elapsedWhileOpen.contains(QStringLiteral("Elapsed: 0 min")))
        << elapsedWhileOpen.join(", ").toStdString();
    for (const QString& shown : elapsedWhileOpen)
        EXPECT_TRUE(shown == QStringLiteral("Elapsed: 0 min") || shown == QStringLiteral("Elapsed: 1 min"))
            << elapsedWhileOpen.join(", ").toStdString();
}

// The real desktop's boxes open one at a time, in order; Escape closes one
// as OK does, and what follows it runs then.
TEST_F(ResponsivenessOnRealBoxes, BoxesOpenOneAtATimeAndEscapeClosesThem)
{
    QStringList closed;
    realDesktop.showMessage(QStringLiteral("first"), QStringLiteral("Error"), desktop::MessageIcon::Error,
                            [&] { closed << QStringLiteral("first"); });
    realDesktop.showMessage(QStringLiteral("second"), QStringLiteral("Login Problem"), desktop::MessageIcon::Warning,
                            [&] { closed << QStringLiteral("second"); });
    QMessageBox* box = openBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("first"));
    EXPECT_EQ(box->icon(), QMessageBox::Critical);
    int shown = 0;
    for (QWidget* window : QApplication::topLevelWidgets())
        shown += qobject_cast<QMessageBox*>(window) && window->isVisible();
    EXPECT_EQ(shown, 1) << "the second waits for the first";

    QTest::keyClick(box, Qt::Key_Escape);
    ASSERT_TRUE(runEventsUntil([&] { return closed.size() == 1; }));
    box = openBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("second"));
    EXPECT_EQ(box->icon(), QMessageBox::Warning);
    QTest::keyClick(box, Qt::Key_Escape);
    ASSERT_TRUE(runEventsUntil([&] { return closed.size() == 2; }));
    EXPECT_EQ(closed, (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
}
