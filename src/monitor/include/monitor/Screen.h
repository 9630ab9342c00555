// What the monitor shows on, and asks of, the main window. The window
// implements it; the monitor's tests use one that records.
#pragma once

#include <QImage>
#include <QPoint>
#include <QString>

namespace monitor {

// The two graph tabs, in their order on the window.
enum class GraphTab { Hits = 0, Pages = 1 };

class Screen {
public:
    virtual ~Screen() = default;

    // The status bar: the work pane (left), the timer-state pane and the
    // elapsed pane. Showing the text a pane already shows does nothing.
    virtual void showWorkStatus(const QString& text) = 0;
    virtual void showTimerState(const QString& text) = 0;
    virtual void showElapsed(const QString& text) = 0;

    // The graph views. A shown graph replaces what the view held and is
    // drawn at once; a cleared view shows its background alone.
    virtual void showGraph(GraphTab tab, const QImage& graph) = 0;
    virtual void clearGraph(GraphTab tab) = 0;
    virtual bool showsGraph(GraphTab tab) const = 0;
    virtual GraphTab activeTab() const = 0;

    // The poll period field, set through its stepper (kept within 0..1440);
    // a change of the field's text comes back as Monitor::applyPollPeriod.
    virtual void showPollPeriod(int minutes) = 0;

    // The main window. Placing it keeps it reachable on the screens there
    // are; showing it at start-up gives it the focus; bringing it back makes
    // a hidden window visible without raising a visible one.
    virtual void placeWindow(const QPoint& topLeft) = 0;
    virtual QPoint windowPosition() const = 0;
    virtual void showWindow() = 0;
    virtual void bringWindowBack() = 0;
    virtual void hideWindow() = 0;
    // Asks the window to close; the close comes back as Monitor::closeRequested.
    virtual void closeWindow() = 0;

    // The login dialog: shown at its place and brought to the front, its
    // fields as they were; closed, with the focus back on a visible window.
    virtual void askForCredentials() = 0;
    virtual void closeLoginDialog() = 0;
};

}  // namespace monitor
