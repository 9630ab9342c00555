// A private X server (Xvfb) on a free display, and a client of it that sees
// the top-level windows as a window manager would and asks them to close as
// a window's close button does (WM_DELETE_WINDOW).
#pragma once

#include <QProcess>
#include <QString>

#include <cstdint>

struct xcb_connection_t;

namespace testing_support {

class XServer {
public:
    XServer();
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    QString display() const { return display_; }  // empty when the server did not start

private:
    QProcess server_;
    QString display_;
};

class X11Windows {
public:
    explicit X11Windows(const QString& display);
    ~X11Windows();
    X11Windows(const X11Windows&) = delete;
    X11Windows& operator=(const X11Windows&) = delete;

    // A window titled `title` is on the screen, at the top level or
    // embedded in another (an icon in a tray).
    bool isShown(const QString& title);
    // Asks the window titled `title` to close; false when there is none.
    bool requestClose(const QString& title);

private:
    // The window titled `title`, one on the screen first; 0 when none.
    std::uint32_t windowTitled(const QString& title);
    bool isViewable(std::uint32_t window);
    std::uint32_t atom(const char* name);

    xcb_connection_t* connection_ = nullptr;
    std::uint32_t root_ = 0;
};

}  // namespace testing_support
