// What the monitor shows on the main window and its login dialog. The window
// implements it and owns every text it shows; the monitor's tests use one
// that records. The monitor only tells the view what is the case: the user's
// own actions (a turned tab, a typed period, a click) come to the monitor
// from the window.
#pragma once

#include "monitor/GraphTab.h"
#include "settings/SettingsStore.h"

#include <QImage>
#include <QPoint>
#include <QString>

#include <functional>
#include <optional>

namespace monitor {

// The work pane (the left of the status bar).
enum class WorkStatus {
    Connecting,  // a request to the service is under way: "Connecting to <host>"
    Done,        // the last request has ended, whatever came of it: "OK"
};

// The program's message boxes.
enum class MessageKind {
    NoConnection,  // the computer reports no network connection (a warning)
    LoginProblem,  // the service refused the session again (a warning)
    NoGraphData,   // the graph on the tab the refresh was for could not be shown (an error)
    Failure,       // the failure report: something the user asked for failed, `detail` says what
};

struct Message {
    MessageKind kind;
    // For a failure, the error's own message as the program tells it.
    QString detail = {};
};

class View {
public:
    virtual ~View() = default;

    // The status bar: the work pane, whether polling is on (the timer-state
    // pane) and the minutes since the last poll (the elapsed pane). Showing
    // what a pane already shows does nothing.
    virtual void showWorkStatus(WorkStatus status) = 0;
    virtual void showPollingState(bool on) = 0;
    virtual void showMinutesSincePoll(int minutes) = 0;
    // While a request waits the pointer over the window shows work in
    // progress; the window stays usable.
    virtual void showBusy(bool busy) = 0;

    // The graph views. A shown graph replaces what the view held and is
    // drawn at once; a cleared view shows its background alone.
    virtual void showGraph(GraphTab tab, const QImage& graph) = 0;
    virtual void clearGraph(GraphTab tab) = 0;

    // Puts the period into the period field (and its stepper) as plain
    // digits. The field does not report this back as a change of its text.
    virtual void showPollPeriod(int minutes) = 0;

    // The main window. Placing it keeps it reachable on the screens there
    // are, and does nothing where the desktop places windows itself
    // (Wayland); showing it at start-up gives it the focus (which comes back
    // to the monitor as Monitor::checkConnectivity); bringing it back makes a
    // hidden window visible without raising a visible one.
    virtual void placeWindow(const QPoint& topLeft) = 0;
    // Where the user has the window now; nothing where the desktop does not
    // tell (Wayland).
    virtual std::optional<QPoint> windowPosition() const = 0;
    virtual void showWindow() = 0;
    virtual void bringWindowBack() = 0;
    virtual void hideWindow() = 0;

    // The login dialog: shown at its place and brought to the front, its
    // fields as they were; closed, with the focus back on a visible window.
    virtual void askForCredentials() = 0;
    virtual void closeLoginDialog() = 0;

    // Where the password is kept when the keyring kept it from its place: at
    // start-up why the saved settings were not used, at a save (which may be
    // the program's last act) where the password went instead. Neither holds
    // up the program.
    virtual void showPasswordNotice(settings::PasswordNotice notice) = 0;

    // A message box with one OK button, modal: the program's other windows
    // take no input while it is open. Returns at once; boxes open one at a
    // time, in the order asked for. `closed` runs from the event loop once
    // the user has closed the box, never inside this call.
    virtual void showMessage(const Message& message, std::function<void()> closed = {}) = 0;
};

}  // namespace monitor
