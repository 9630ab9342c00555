/*
 * Implements a loopback HTTP peer for tests. The constructor binds and listens, then starts one
 * thread in run() that polls the listening socket and every open connection every 20 ms, cuts
 * incoming bytes into request heads at the blank line, records each head and pops the next queued
 * reply. A reply that trickles gets a thread of its own in trickle(). mutex_ guards replies_,
 * requests_, connections_ and stopping_; changed_ signals both new requests and the stop. The
 * destructor sets stopping_, then joins the run thread before the tricklers.
 */
#include "support/HttpPeer.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <chrono>
#include <stdexcept>

namespace testing_support {

namespace {

#ifdef _WIN32
const HttpPeer::Socket kNoSocket = INVALID_SOCKET;
constexpr int kNoSignal = 0;  // Windows raises no signal on a closed connection

void closeSocket(HttpPeer::Socket s) { ::closesocket(s); }
// WSAPoll takes its count as ULONG.
int pollSockets(pollfd* fds, std::size_t count, int timeoutMs) { return ::WSAPoll(fds, ULONG(count), timeoutMs); }

// Winsock wants starting once per process.
const bool winsockStarted = [] {
    WSADATA data;
    // Asks for Winsock 2.2 during static initialisation, before any peer creates a socket.
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
}();
#else
const HttpPeer::Socket kNoSocket = -1;
// Without MSG_NOSIGNAL, sending on a connection the client closed would raise SIGPIPE and end the
// test process.
constexpr int kNoSignal = MSG_NOSIGNAL;

void closeSocket(HttpPeer::Socket s) { ::close(s); }
int pollSockets(pollfd* fds, std::size_t count, int timeoutMs) { return ::poll(fds, count, timeoutMs); }
#endif

HttpPeer::Socket newSocket()
{
    const HttpPeer::Socket s = ::socket(AF_INET, SOCK_STREAM, 0);
#ifndef _WIN32
    // Close-on-exec keeps processes a test starts from inheriting the socket and holding the port
    // open.
    if (s != kNoSocket)
        ::fcntl(s, F_SETFD, FD_CLOEXEC);
#endif
    return s;
}

void sendAll(HttpPeer::Socket s, const std::string& bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // send may take only part of the bytes, so the loop resends the rest; the length is cast
        // to int for the Windows signature.
        const auto n = ::send(s, bytes.data() + sent, int(bytes.size() - sent), kNoSignal);
        if (n <= 0)
            return;  // the client went away; nothing more to say
        sent += static_cast<std::size_t>(n);
    }
}

// buffer holds received bytes not yet forming a complete head; silent marks a connection that gets
// no answer but is still read, so its closing is noticed.
struct Connection {
    HttpPeer::Socket socket;
    std::string buffer;
    bool silent = false;
};

// How long the peer's thread waits for the network before it looks whether
// it is to stop.
constexpr int kStopCheckMs = 20;

}  // namespace

HttpPeer::HttpPeer(std::uint16_t port)
{
    // Any failure here throws runtime_error, so no peer exists without a listening socket.
    listenSocket_ = newSocket();
    if (listenSocket_ == kNoSocket)
        throw std::runtime_error("HttpPeer: socket failed");
#ifndef _WIN32  // on Windows it would let another program take the port too
    // SO_REUSEADDR lets a fixed port be bound again soon after an earlier peer on it closed.
    int one = 1;
    ::setsockopt(listenSocket_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
#endif
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port, which getsockname then reports.
    addr.sin_port = htons(port);
    if (::bind(listenSocket_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0
        || ::listen(listenSocket_, 16) != 0) {
        closeSocket(listenSocket_);
        throw std::runtime_error("HttpPeer: bind/listen failed");
    }
    socklen_t len = sizeof addr;
    ::getsockname(listenSocket_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // The thread starts last, so run() sees the socket and port already set.
    thread_ = std::thread([this] { run(); });
}

HttpPeer::~HttpPeer()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // stopping_ is set under the lock so waiters checking it under the same lock cannot miss
        // the change.
        stopping_ = true;
    }
    changed_.notify_all();
    // run() is joined before the tricklers because it may still be adding to tricklers_ until it
    // stops.
    thread_.join();
    for (auto& trickler : tricklers_)
        trickler.join();
    // Closed last, once nothing polls it.
    closeSocket(listenSocket_);
}

std::string HttpPeer::baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

void HttpPeer::reply(std::string bytes, bool closeAfter)
{
    PeerReply r;
    r.bytes = std::move(bytes);
    r.closeAfter = closeAfter;
    reply(std::move(r));
}

// Appended at the back and taken from the front by run(), so replies go out in queuing order.
void HttpPeer::reply(PeerReply r)
{
    std::lock_guard<std::mutex> lock(mutex_);
    replies_.push_back(std::move(r));
}

void HttpPeer::replyWith(int status, const std::string& reason, const std::string& body,
                         const std::vector<std::string>& extraHeaders)
{
    std::string bytes = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
    for (const auto& h : extraHeaders)
        bytes += h + "\r\n";
    // replyWith(200, "OK", "hi") gives "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi"; each
    // extra header gets its CRLF here.
    bytes += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    reply(std::move(bytes));
}

std::vector<std::string> HttpPeer::requests() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Returns a copy taken under the lock, so the caller never sees the vector while run()
    // appends.
    return requests_;
}

int HttpPeer::connectionCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return connections_;
}

bool HttpPeer::waitForRequests(std::size_t n, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate is checked first, so it returns true at once when n requests have already
    // arrived, including when n is 0.
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return requests_.size() >= n; });
}

std::uint16_t HttpPeer::unusedPort()
{
    // Binding to port 0 makes the system pick a free loopback port, which getsockname then reads
    // back.
    const Socket s = newSocket();
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
    closeSocket(s);  // bound but never listening: the port now refuses connections
    return ntohs(addr.sin_port);
}

void HttpPeer::run()
{
    std::vector<Connection> conns;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Checked once per round, so with the 20 ms poll a stop is noticed within about one
            // round.
            if (stopping_)
                break;
        }
        std::vector<pollfd> fds;
        // fds[0] is the listening socket and fds[i] is conns[i - 1]; that pairing holds because
        // accepted connections are appended only after fds is built.
        fds.push_back({listenSocket_, POLLIN, 0});
        for (const auto& c : conns)
            fds.push_back({c.socket, POLLIN, 0});
        // A time-out or a poll error just starts the next round.
        if (pollSockets(fds.data(), fds.size(), kStopCheckMs) <= 0)
            continue;
        if (fds[0].revents & POLLIN) {
            const Socket accepted = ::accept(listenSocket_, nullptr, nullptr);
            if (accepted != kNoSocket) {
                // A connection accepted now is polled from the next round, since the loop below
                // stops at fds.size(). connections_ counts every accepted connection and never
                // goes down.
                conns.push_back({accepted, {}, false});
                std::lock_guard<std::mutex> lock(mutex_);
                ++connections_;
            }
        }
        for (std::size_t i = 1; i < fds.size(); ++i) {
            if (!fds[i].revents)
                continue;
            Connection& c = conns[i - 1];
            char chunk[4096];
            const auto n = ::recv(c.socket, chunk, sizeof chunk, 0);
            // Zero means the client closed and negative means an error; the closed socket is
            // dropped at the compaction below.
            if (n <= 0) {
                closeSocket(c.socket);
                c.socket = kNoSocket;
                continue;
            }
            // A silent connection's bytes are discarded; it is read only to notice when it closes.
            if (c.silent)
                continue;
            c.buffer.append(chunk, static_cast<std::size_t>(n));
            std::size_t end;
            // Handles several heads arriving in one chunk; stops once the connection is closed or
            // has gone silent. No body is parsed, so any bytes after a head stay in the buffer
            // ahead of the next head.
            while (c.socket != kNoSocket && !c.silent && (end = c.buffer.find("\r\n\r\n")) != std::string::npos) {
                // The head keeps its terminating blank line: four bytes past where the search
                // found it.
                std::string head = c.buffer.substr(0, end + 4);
                c.buffer.erase(0, end + 4);
                PeerReply r;
                bool have = false;
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    // A request is recorded even when no reply waits for it.
                    requests_.push_back(head);
                    if (!replies_.empty()) {
                        r = std::move(replies_.front());
                        replies_.pop_front();
                        have = true;
                    }
                }
                // Wakes waitForRequests after the lock is released.
                changed_.notify_all();
                if (!have) {
                    closeSocket(c.socket);
                    c.socket = kNoSocket;
                } else if (r.silent) {
                    c.silent = true;
                } else if (!r.trickle.empty()) {
                    sendAll(c.socket, r.bytes);
                    const Socket s = c.socket;
                    // The trickler thread now owns and closes the socket; marking it closed here
                    // drops it from conns, so run() neither reads nor closes it again.
                    c.socket = kNoSocket;  // the trickler owns it now
                    tricklers_.emplace_back([this, s, bytes = std::move(r.trickle), interval = r.trickleIntervalMs] {
                        trickle(s, bytes, interval);
                    });
                } else {
                    sendAll(c.socket, r.bytes);
                    // Without closeAfter the connection stays open for further requests on it.
                    if (r.closeAfter) {
                        closeSocket(c.socket);
                        c.socket = kNoSocket;
                    }
                }
            }
        }
        std::vector<Connection> open;
        // Keeps open connections in order, which the fds-to-conns pairing of the next round relies
        // on.
        for (auto& c : conns)
            if (c.socket != kNoSocket)
                open.push_back(std::move(c));
        conns.swap(open);
    }
    // Trickling sockets are not in conns, so each is closed only by its own thread.
    for (auto& c : conns)
        closeSocket(c.socket);
}

void HttpPeer::trickle(Socket s, const std::string& bytes, int intervalMs)
{
    for (const char byte : bytes) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // Each byte waits one interval first, ending early when stopping_ becomes true: "abc"
            // at 500 ms goes out at about 500, 1000 and 1500 ms.
            if (changed_.wait_for(lock, std::chrono::milliseconds(intervalMs), [this] { return stopping_; }))
                break;
        }
        if (::send(s, &byte, 1, kNoSignal) != 1)
            break;  // the client went away
    }
    // Closed whether all bytes went out, the client left or the peer is stopping.
    closeSocket(s);
}

}  // namespace testing_support
