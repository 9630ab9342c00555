// What the monitor shows on the main window and its login dialog. The window
// implements it; the monitor's tests use one that records. The monitor only
// tells the view what to show: the user's own actions (a turned tab, a typed
// period, a click) come to the monitor from the window.
#pragma once

#include "monitor/GraphTab.h"

#include <QImage>
#include <QPoint>
#include <QString>

#include <optional>

namespace monitor {

class View {
public:
    virtual ~View() = default;

    // The status bar: the work pane (left), the timer-state pane and the
    // elapsed pane. Showing the text a pane already shows does nothing.
    virtual void showWorkStatus(const QString& text) = 0;
    virtual void showTimerState(const QString& text) = 0;
    virtual void showElapsed(const QString& text) = 0;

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
};

}  // namespace monitor
