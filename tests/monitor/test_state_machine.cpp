// What each event does in each state of the program: while a token or a graph
// is waited for, while a refresh's message box is open, and while nothing
// runs. Nothing the monitor does waits, so every row drives the monitor into
// its state, delivers one event, and looks at what went on the wire, what was
// given up, what the user sees and whether the program ended.
#include "MonitorFixture.h"

#include <ostream>

using namespace testing_support;

namespace {

enum class State {
    Idle,
    AskingForToken,         // Refresh Graph's login request waits
    FetchingHits,           // a poll's hits graph waits
    FetchingPages,          // then its pages graph
    ReportingMissingGraph,  // the poll's "Error" box is open
    ReportingRefusal,       // a second refusal's "Login Problem" box is open
    WarningOpen,            // nothing runs, the connectivity warning is open
};

enum class Event { RefreshGraph, Poll, LogIn, TurnTab, TypePeriod, Help, Paint, Exit, EndOfSession };

const char* nameOf(State state)
{
    switch (state) {
    case State::Idle:
        return "idle";
    case State::AskingForToken:
        return "asking for a token";
    case State::FetchingHits:
        return "fetching hits";
    case State::FetchingPages:
        return "fetching pages";
    case State::ReportingMissingGraph:
        return "missing-graph box open";
    case State::ReportingRefusal:
        return "refusal box open";
    case State::WarningOpen:
        return "connectivity warning open";
    }
    return "?";
}

const char* nameOf(Event event)
{
    switch (event) {
    case Event::RefreshGraph:
        return "Refresh Graph";
    case Event::Poll:
        return "poll";
    case Event::LogIn:
        return "Log In";
    case Event::TurnTab:
        return "tab turned";
    case Event::TypePeriod:
        return "period typed";
    case Event::Help:
        return "Help";
    case Event::Paint:
        return "paint";
    case Event::Exit:
        return "Exit";
    case Event::EndOfSession:
        return "end of session";
    }
    return "?";
}

struct Row {
    State state;
    Event event;
    std::vector<std::string> requests;  // sent by the event itself, before any answer
    bool givesUp;                       // the request under way is given up
    std::vector<MessageKind> boxes;     // boxes the event opens by itself
    bool ends;                          // the program ends
};

void PrintTo(const Row& row, std::ostream* out) { *out << nameOf(row.event) << " while " << nameOf(row.state); }

using S = State;
using E = Event;
const std::vector<std::string> kNone;
const std::vector<std::string> kLoadAgain{"token second/pw2"};
const std::vector<MessageKind> kNoBox;

}  // namespace

class StateMachineTest : public MonitorTest {
protected:
    void SetUp() override
    {
        MonitorTest::SetUp();
        startSignedIn("t1");  // polling every minute from the next line on
        view.typePeriod(QStringLiteral("1"));
    }

    void enter(State state)
    {
        switch (state) {
        case State::Idle:
            return;
        case State::AskingForToken:
            monitor->refreshGraphs();
            ASSERT_TRUE(service.waitingForToken());
            return;
        case State::FetchingHits:
            desktop.clock.advance(kMinute);
            ASSERT_EQ(service.calls.back(), "hits owner t1");
            return;
        case State::FetchingPages:
            desktop.clock.advance(kMinute);
            service.answerGraph(pngGraph(64));
            service.answerNext();
            ASSERT_EQ(service.calls.back(), "pages owner t1");
            return;
        case State::ReportingMissingGraph:
            service.answerGraph(std::nullopt);
            service.answerGraph(std::nullopt);
            desktop.clock.advance(kMinute);
            service.settle();
            ASSERT_EQ(view.messageKinds(), std::vector<MessageKind>{MessageKind::NoGraphData});
            return;
        case State::ReportingRefusal:
            service.answerToken("N/A");  // the first refusal: silent, the dialog
            handle([&] { monitor->refreshGraphs(); });
            service.answerToken("N/A");
            handle([&] { monitor->refreshGraphs(); });
            ASSERT_EQ(view.messageKinds(), std::vector<MessageKind>{MessageKind::LoginProblem});
            return;
        case State::WarningOpen:
            desktop.networkConnected = false;
            monitor->checkConnectivity();
            desktop.networkConnected = true;
            ASSERT_EQ(view.messageKinds(), std::vector<MessageKind>{MessageKind::NoConnection});
            return;
        }
    }

    void deliver(Event event)
    {
        switch (event) {
        case Event::RefreshGraph:
            monitor->refreshGraphs();
            return;
        case Event::Poll:
            desktop.clock.advance(kMinute - desktop.clock.now() % kMinute);
            return;
        case Event::LogIn:
            monitor->logIn("second", "pw2");
            return;
        case Event::TurnTab:
            monitor->turnTab(GraphTab::Pages);
            return;
        case Event::TypePeriod:
            view.typePeriod(QStringLiteral("5"));
            return;
        case Event::Help:
            monitor->openHelp();
            return;
        case Event::Paint:
            monitor->windowPainted();
            return;
        case Event::Exit:
            monitor->exitProgram();
            return;
        case Event::EndOfSession:
            monitor->endSession();
            return;
        }
    }
};

class StateMachine : public StateMachineTest, public ::testing::WithParamInterface<Row> {};

TEST_P(StateMachine, EachEventDoesWhatItsStateAllows)
{
    const Row& row = GetParam();
    // Nothing is answered by itself here: every answer is the row's to give.
    desktop.clock.afterEachExpiry = nullptr;
    ASSERT_NO_FATAL_FAILURE(enter(row.state));
    const std::size_t callsBefore = service.calls.size();
    const std::size_t boxesBefore = view.messages.size();
    const int givenUpBefore = service.givenUp;

    deliver(row.event);

    const std::vector<std::string> requests(service.calls.begin() + std::ptrdiff_t(callsBefore), service.calls.end());
    EXPECT_EQ(requests, row.requests);
    EXPECT_EQ(service.givenUp - givenUpBefore, row.givesUp ? 1 : 0);
    const std::vector<MessageKind> all = view.messageKinds();
    EXPECT_EQ(std::vector<MessageKind>(all.begin() + std::ptrdiff_t(boxesBefore), all.end()), row.boxes);
    EXPECT_EQ(desktop.programEnded, row.ends ? 1 : 0);
    if (row.ends) {
        EXPECT_FALSE(service.waiting()) << "nothing is left waiting";
        EXPECT_EQ(saved().login, "owner") << "saved before the end";
        EXPECT_EQ(saved().pollMinutes, 1);
        // What the refresh's box would have led to never comes.
        const int dialogs = view.dialogShown;
        while (view.messageOpen())
            view.closeMessage();
        EXPECT_EQ(view.dialogShown, dialogs);
        EXPECT_FALSE(view.busy);
    }
    if (row.event == Event::LogIn) {
        EXPECT_FALSE(view.dialogVisible) << "the dialog closed at once";
        // The refresh that was under way shows nothing more: the load with
        // the typed credentials is all that follows.
        service.answerToken("t2");
        service.answerGraph(pngGraph(65));
        service.answerGraph(pngGraph(33));
        service.settle();
        if (row.state == State::ReportingRefusal || row.state == State::ReportingMissingGraph
            || row.state == State::WarningOpen) {
            view.closeMessage();  // the box that was open before Log In
        }
        EXPECT_FALSE(view.messageOpen());
        EXPECT_FALSE(view.dialogVisible);
        EXPECT_EQ(view.graphWidth(GraphTab::Hits), 65);
        EXPECT_EQ(view.graphWidth(GraphTab::Pages), 33);
    }
    if (row.event == Event::Poll) {
        EXPECT_EQ(view.minutesSincePoll, 0) << "the tick itself is always handled";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, StateMachine,
                         ::testing::Values(
                             // Refresh Graph runs only when nothing else does.
                             Row{S::Idle, E::RefreshGraph, {"token owner/pw"}, false, kNoBox, false},
                             Row{S::WarningOpen, E::RefreshGraph, {"token owner/pw"}, false, kNoBox, false},
                             Row{S::AskingForToken, E::RefreshGraph, kNone, false, kNoBox, false},
                             Row{S::FetchingHits, E::RefreshGraph, kNone, false, kNoBox, false},
                             Row{S::FetchingPages, E::RefreshGraph, kNone, false, kNoBox, false},
                             Row{S::ReportingMissingGraph, E::RefreshGraph, kNone, false, kNoBox, false},
                             Row{S::ReportingRefusal, E::RefreshGraph, kNone, false, kNoBox, false},
                             // A poll's tick always counts; its refresh is dropped while one runs.
                             Row{S::Idle, E::Poll, {"hits owner t1"}, false, kNoBox, false},
                             Row{S::WarningOpen, E::Poll, {"hits owner t1"}, false, kNoBox, false},
                             Row{S::AskingForToken, E::Poll, kNone, false, kNoBox, false},
                             Row{S::FetchingHits, E::Poll, kNone, false, kNoBox, false},
                             Row{S::FetchingPages, E::Poll, kNone, false, kNoBox, false},
                             Row{S::ReportingMissingGraph, E::Poll, kNone, false, kNoBox, false},
                             Row{S::ReportingRefusal, E::Poll, kNone, false, kNoBox, false},
                             // Log In ends a refresh quietly and loads with what was typed.
                             Row{S::Idle, E::LogIn, kLoadAgain, false, kNoBox, false},
                             Row{S::WarningOpen, E::LogIn, kLoadAgain, false, kNoBox, false},
                             Row{S::AskingForToken, E::LogIn, kLoadAgain, true, kNoBox, false},
                             Row{S::FetchingHits, E::LogIn, kLoadAgain, true, kNoBox, false},
                             Row{S::FetchingPages, E::LogIn, kLoadAgain, true, kNoBox, false},
                             Row{S::ReportingMissingGraph, E::LogIn, kLoadAgain, false, kNoBox, false},
                             Row{S::ReportingRefusal, E::LogIn, kLoadAgain, false, kNoBox, false},
                             // The tabs, the period field, Help and paints leave a request alone.
                             Row{S::AskingForToken, E::TurnTab, kNone, false, kNoBox, false},
                             Row{S::FetchingHits, E::TurnTab, kNone, false, kNoBox, false},
                             Row{S::AskingForToken, E::TypePeriod, kNone, false, kNoBox, false},
                             Row{S::FetchingPages, E::TypePeriod, kNone, false, kNoBox, false},
                             Row{S::FetchingHits, E::Help, kNone, false, kNoBox, false},
                             Row{S::ReportingMissingGraph, E::Help, kNone, false, kNoBox, false},
                             Row{S::Idle, E::Paint, kNone, false, kNoBox, false},
                             Row{S::FetchingHits, E::Paint, kNone, false, kNoBox, false},
                             // Exit and the end of the session, in any state: nothing more is
                             // sent, the request is given up, the settings saved, the program ends.
                             Row{S::Idle, E::Exit, kNone, false, kNoBox, true},
                             Row{S::WarningOpen, E::Exit, kNone, false, kNoBox, true},
                             Row{S::AskingForToken, E::Exit, kNone, true, kNoBox, true},
                             Row{S::FetchingHits, E::Exit, kNone, true, kNoBox, true},
                             Row{S::FetchingPages, E::Exit, kNone, true, kNoBox, true},
                             Row{S::ReportingMissingGraph, E::Exit, kNone, false, kNoBox, true},
                             Row{S::ReportingRefusal, E::Exit, kNone, false, kNoBox, true},
                             Row{S::AskingForToken, E::EndOfSession, kNone, true, kNoBox, true},
                             Row{S::FetchingPages, E::EndOfSession, kNone, true, kNoBox, true},
                             Row{S::ReportingRefusal, E::EndOfSession, kNone, false, kNoBox, true}));

// Once the program has ended nothing more happens, whatever arrives.
TEST_F(StateMachineTest, AfterTheEndNothingIsAskedOrShown)
{
    monitor->exitProgram();
    ASSERT_EQ(desktop.programEnded, 1);
    const std::size_t calls = service.calls.size();
    monitor->refreshGraphs();
    monitor->logIn("second", "pw2");
    monitor->windowPainted();
    desktop.networkConnected = false;
    monitor->checkConnectivity();
    view.typePeriod(QStringLiteral("abc"));
    desktop.clock.advance(10 * kMinute);
    monitor->exitProgram();
    monitor->endSession();
    EXPECT_EQ(service.calls.size(), calls);
    EXPECT_TRUE(view.messages.empty());
    EXPECT_EQ(desktop.programEnded, 1);
}
