// bench_window_answers TITLE SECONDS
//
// Asks the top-level window titled TITLE, of another program, again and
// again whether its program still answers, the way a desktop does before it
// offers to end a program that does not: on X11 the window manager's
// _NET_WM_PING (which Qt answers from its event loop), on Windows a WM_NULL
// sent with SendMessageTimeout (what greys a window as "Not Responding").
// Each ask waits for its answer before the next; the longest wait is the
// longest the program's user-interface thread went without handling events.
//
// Prints one line: "answers: N, longest: X ms, median: Y ms, unanswered: U"
// (unanswered: no answer within 10 s). Exit status 2 when no such window
// appears within 30 s.
#ifdef _WIN32
#include <windows.h>
#else
#include <xcb/xcb.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kNoAnswer = std::chrono::seconds(10);
constexpr auto kFindWindowFor = std::chrono::seconds(30);
constexpr auto kBetweenAsks = std::chrono::milliseconds(10);

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

#ifdef _WIN32

// Windows asker: one FindWindowW lookup caches the handle, and each ask times a WM_NULL round trip
// through that window's thread.
class WindowAsker {
public:
    explicit WindowAsker(const std::string& title) : title_(title.begin(), title.end()) {}

    bool find()
    {
        // A null class name makes FindWindowW match any top-level window whose title equals the
        // text exactly; the handle stays null until one exists.
        window_ = ::FindWindowW(nullptr, title_.c_str());
        return window_ != nullptr;
    }

    // The milliseconds the answer took; nothing when none came in time.
    std::optional<double> ask()
    {
        const Clock::time_point start = Clock::now();
        DWORD_PTR result = 0;
        // kNoAnswer of 10 s becomes 10000 ms, the unit SendMessageTimeoutW takes.
        const auto timeoutMs = UINT(std::chrono::duration_cast<std::chrono::milliseconds>(kNoAnswer).count());
        // The call returns only after the window's thread has handled WM_NULL or the timeout has
        // run out; a zero return, from a timeout or any failure, counts as unanswered.
        if (!::SendMessageTimeoutW(window_, WM_NULL, 0, 0, SMTO_NORMAL, timeoutMs, &result))
            return std::nullopt;
        return millisecondsSince(start);
    }

private:
    std::wstring title_;
    HWND window_ = nullptr;
};

#else

// X11 asker: one xcb connection lives as long as the object and is closed by the destructor, which
// is why copying is deleted.
class WindowAsker {
public:
    explicit WindowAsker(std::string title) : title_(std::move(title))
    {
        // A null display name makes xcb use $DISPLAY; failing here ends the run with status 2, as
        // a missing window does.
        connection_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection_)) {
            std::fprintf(stderr, "bench_window_answers: no X display\n");
            std::exit(2);
        }
        // The root window of the connection's first screen; the search starts there.
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        // Atoms are interned once here, one round trip each, so that ask() sends and compares
        // without asking the server.
        wmProtocols_ = atom("WM_PROTOCOLS");
        ping_ = atom("_NET_WM_PING");
        netWmName_ = atom("_NET_WM_NAME");
        utf8String_ = atom("UTF8_STRING");
        // Qt answers a ping by sending it back to the root window.
        const uint32_t events = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        // Without these masks on the root, the ping answer sent back there would not reach this
        // connection and every ask would time out.
        xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &events);
        xcb_flush(connection_);
    }
    ~WindowAsker() { xcb_disconnect(connection_); }
    WindowAsker(const WindowAsker&) = delete;
    WindowAsker& operator=(const WindowAsker&) = delete;

    bool find()
    {
        window_ = search(root_);
        return window_ != 0;
    }

    std::optional<double> ask()
    {
        // Each ask gets a new stamp, so an answer that arrives late for an earlier, timed-out ask
        // is not taken for this one.
        const uint32_t stamp = ++stamp_;
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window_;
        message.type = wmProtocols_;
        message.data.data32[0] = ping_;
        message.data.data32[1] = stamp;
        message.data.data32[2] = window_;
        const Clock::time_point start = Clock::now();
        // Propagation off and an empty event mask deliver the event to the client that created the
        // window.
        xcb_send_event(connection_, 0, window_, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
        xcb_flush(connection_);
        // xcb has no timed wait, so the connection is polled, sleeping 200 µs between empty polls,
        // until the 10 s limit.
        while (Clock::now() - start < kNoAnswer) {
            xcb_generic_event_t* event = xcb_poll_for_event(connection_);
            if (!event) {
                if (xcb_connection_has_error(connection_))
                    return std::nullopt;
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                continue;
            }
            // The 0x7f mask clears the high bit that marks events sent with SendEvent, which the
            // answer is.
            const bool answer = (event->response_type & 0x7f) == XCB_CLIENT_MESSAGE
                && reinterpret_cast<xcb_client_message_event_t*>(event)->data.data32[0] == ping_
                && reinterpret_cast<xcb_client_message_event_t*>(event)->data.data32[1] == stamp;
            // Every event is freed, and those that are not this ask's answer are dropped.
            std::free(event);
            if (answer)
                return millisecondsSince(start);
        }
        return std::nullopt;
    }

private:
    xcb_atom_t atom(const char* name)
    {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, uint16_t(std::strlen(name)), name), nullptr);
        // A failed reply yields XCB_ATOM_NONE rather than a null dereference.
        const xcb_atom_t found = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return found;
    }

    // Reads at most 1024 32-bit units of the property; a missing property or a different type
    // gives an empty string.
    std::string nameOf(xcb_window_t window, xcb_atom_t property, xcb_atom_t type)
    {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 0, window, property, type, 0, 1024), nullptr);
        std::string name;
        if (reply)
            name.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                        size_t(xcb_get_property_value_length(reply)));
        std::free(reply);
        return name;
    }

    // Depth-first over the window tree: a child is matched by _NET_WM_NAME, then by WM_NAME, and
    // only searched into when it does not match; 0 means no match.
    xcb_window_t search(xcb_window_t parent)
    {
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, parent), nullptr);
        if (!tree)
            return 0;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        const int count = xcb_query_tree_children_length(tree);
        xcb_window_t found = 0;
        for (int i = 0; i < count && !found; ++i) {
            if (nameOf(children[i], netWmName_, utf8String_) == title_
                || nameOf(children[i], XCB_ATOM_WM_NAME, XCB_ATOM_STRING) == title_)
                found = children[i];
            else
                found = search(children[i]);
        }
        std::free(tree);
        return found;
    }

    std::string title_;
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_window_t window_ = 0;
    xcb_atom_t wmProtocols_ = 0;
    xcb_atom_t ping_ = 0;
    xcb_atom_t netWmName_ = 0;
    xcb_atom_t utf8String_ = 0;
    uint32_t stamp_ = 0;
};

#endif

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_window_answers TITLE SECONDS\n");
        return 2;
    }
    const std::string title = argv[1];
    // atoi gives 0 for a non-number, so the ask loop never runs and the result line shows zeros.
    const auto duration = std::chrono::seconds(std::atoi(argv[2]));

    WindowAsker asker(title);
    const Clock::time_point looking = Clock::now();
    while (!asker.find()) {
        if (Clock::now() - looking > kFindWindowFor) {
            std::fprintf(stderr, "bench_window_answers: no window titled \"%s\"\n", title.c_str());
            return 2;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }

    std::vector<double> answers;
    int unanswered = 0;
    const Clock::time_point start = Clock::now();
    // The duration is checked only between asks, so one started near the end can stretch the run
    // by up to 10 s.
    while (Clock::now() - start < duration) {
        if (const std::optional<double> took = asker.ask())
            answers.push_back(*took);
        else
            ++unanswered;
        std::this_thread::sleep_for(kBetweenAsks);
    }
    std::sort(answers.begin(), answers.end());
    // With an even count the median is the upper middle one: answers 1, 2, 3 and 9 ms give index
    // 2, so 3 ms. No answers give 0 for both.
    const double longest = answers.empty() ? 0 : answers.back();
    const double median = answers.empty() ? 0 : answers[answers.size() / 2];
    std::printf("answers: %zu, longest: %.1f ms, median: %.1f ms, unanswered: %d\n", answers.size(), longest, median,
                unanswered);
    return 0;
}
