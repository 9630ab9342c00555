// A loopback port whose connection attempts never complete, as with a host
// that does not answer: a listening socket with a backlog of 0 whose accept
// queue is held full by a connection of its own that nobody accepts. Linux
// drops every SYN that reaches a listener with a full accept queue (counted
// as a listen overflow; no RST, whatever tcp_abort_on_overflow says, and SYN
// cookies do not help), so a client's connect() waits until its own time-out.
#pragma once

#include <cstdint>
#include <string>

namespace testing_support {

class NeverAcceptingPeer {
public:
    // Throws when the port cannot be brought to drop connection attempts.
    NeverAcceptingPeer();
    ~NeverAcceptingPeer();
    NeverAcceptingPeer(const NeverAcceptingPeer&) = delete;
    NeverAcceptingPeer& operator=(const NeverAcceptingPeer&) = delete;

    std::uint16_t port() const { return port_; }
    // "http://127.0.0.1:<port>"
    std::string baseUrl() const;

private:
    bool dropsConnectionAttempts() const;

    int listenFd_ = -1;
    int queuedFd_ = -1;  // the connection that fills the queue, never accepted
    std::uint16_t port_ = 0;
};

}  // namespace testing_support
