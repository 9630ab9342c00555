/*
 * Starts a private Xvfb server and looks at its windows through XCB. XServer runs the server with
 * -displayfd, so the server picks a free display and writes its number on standard output; the
 * server is stopped on destruction. X11Windows holds one XCB connection and the root window of the
 * first screen. windowTitled walks the whole window tree from that root, matching _NET_WM_NAME,
 * and isShown and requestClose both build on it.
 */
#include "support/X11Display.h"

#include <QDeadlineTimer>

#include <cstdlib>
#include <cstring>
#include <vector>
#include <xcb/xcb.h>

namespace testing_support {

XServer::XServer()
{
    server_.setProgram(QStringLiteral("Xvfb"));
    // -displayfd 1: the server picks a free display and names it on stdout.
    server_.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                          QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                          QStringLiteral("1280x1024x24")});
    server_.start();
    // If the program does not start within 10 seconds, display_ stays empty.
    if (!server_.waitForStarted(10000))
        return;
    const QDeadlineTimer deadline(20000);
    // Polls in 100 ms slices for up to 20 seconds; canReadLine is true only once a whole line has
    // arrived.
    while (!server_.canReadLine() && !deadline.hasExpired())
        server_.waitForReadyRead(100);
    // The line holds just the number, so "99\n" becomes ":99".
    if (server_.canReadLine())
        display_ = QStringLiteral(":") + QString::fromLatin1(server_.readLine().trimmed());
}

XServer::~XServer()
{
    // Waits up to 5 seconds for the server to end after asking it to.
    server_.terminate();
    server_.waitForFinished(5000);
}

X11Windows::X11Windows(const QString& display)
{
    connection_ = xcb_connect(display.toLocal8Bit().constData(), nullptr);
    // On a failed connection root_ stays 0, so windowTitled finds nothing and both isShown and
    // requestClose return false.
    if (xcb_connection_has_error(connection_))
        return;
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
}

X11Windows::~X11Windows() { xcb_disconnect(connection_); }

std::uint32_t X11Windows::atom(const char* name)
{
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, std::strlen(name), name), nullptr);
    // A failed request gives a null reply and atom 0; XCB replies are allocated with malloc, so
    // free releases them, and freeing null does nothing.
    const std::uint32_t found = reply ? reply->atom : 0;
    std::free(reply);
    return found;
}

bool X11Windows::isViewable(std::uint32_t window)
{
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, window), nullptr);
    // XCB_MAP_STATE_VIEWABLE requires the window and all of its ancestors to be mapped, not just
    // the window itself.
    const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(attributes);
    return viewable;
}

std::uint32_t X11Windows::windowTitled(const QString& title)
{
    if (!root_)
        return 0;
    const QByteArray wanted = title.toUtf8();
    const xcb_atom_t utf8Name = atom("_NET_WM_NAME");
    const xcb_atom_t utf8String = atom("UTF8_STRING");
    std::uint32_t found = 0;
    bool foundMapped = false;
    // Every window, top-level ones and those embedded in others (a tray's icons).
    std::vector<xcb_window_t> pending{root_};
    // A depth-first walk with an explicit stack; every child is pushed before its title is
    // checked, so windows inside a matching one are searched too.
    while (!pending.empty()) {
        const xcb_window_t parent = pending.back();
        pending.pop_back();
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, parent), nullptr);
        if (!tree)
            continue;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
            const xcb_window_t window = children[i];
            pending.push_back(window);
            // Reads the UTF-8 _NET_WM_NAME, up to 1024 32-bit units, and compares it byte for
            // byte; windows that set only the older WM_NAME are not found.
            xcb_get_property_reply_t* name = xcb_get_property_reply(
                connection_, xcb_get_property(connection_, 0, window, utf8Name, utf8String, 0, 1024), nullptr);
            const bool titled = name
                && QByteArray(static_cast<const char*>(xcb_get_property_value(name)),
                              xcb_get_property_value_length(name))
                    == wanted;
            std::free(name);
            if (!titled)
                continue;
            const bool mapped = isViewable(window);
            // Keeps the first match unless a later one is viewable and the kept one is not: with
            // an unmapped and then a mapped window of the same title, the mapped one wins, and
            // among several viewable ones the first found stays.
            if (!found || (mapped && !foundMapped)) {
                found = window;
                foundMapped = mapped;
            }
        }
        std::free(tree);
    }
    return found;
}

bool X11Windows::isShown(const QString& title)
{
    const std::uint32_t window = windowTitled(title);
    if (!window)
        return false;
    return isViewable(window);
}

bool X11Windows::requestClose(const QString& title)
{
    const std::uint32_t window = windowTitled(title);
    if (!window)
        return false;
    // Builds the WM_PROTOCOLS message with WM_DELETE_WINDOW, the same request a window manager
    // sends when a close button is pressed.
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom("WM_PROTOCOLS");
    event.data.data32[0] = atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    // With an empty event mask, the X server delivers the event only to the client that created
    // the window.
    xcb_send_event(connection_, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    // True once the request was written; this does not wait for the window to close.
    return xcb_flush(connection_) > 0;
}

}  // namespace testing_support
