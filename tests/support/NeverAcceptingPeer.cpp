#include "support/NeverAcceptingPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace testing_support {

namespace {

bool tcpInfoOf(int fd, tcp_info& info)
{
    socklen_t length = sizeof info;
    return ::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) == 0;
}

}  // namespace

NeverAcceptingPeer::NeverAcceptingPeer()
{
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0
        || ::listen(listenFd_, 0) != 0 || ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
        ::close(listenFd_);
        throw std::runtime_error("NeverAcceptingPeer: socket, bind or listen failed");
    }
    port_ = ntohs(addr.sin_port);

    // Non-blocking: where every SYN is dropped from the start (SYN cookies
    // switched off, so a backlog of 0 leaves no room at all), this one waits
    // like any other.
    queuedFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (queuedFd_ >= 0)
        (void)::connect(queuedFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);

    // On loopback the handshake is over before connect() returns; the wait
    // is only for a slow machine, and for a resent SYN in the case above.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!dropsConnectionAttempts()) {
        if (std::chrono::steady_clock::now() >= giveUp) {
            ::close(queuedFd_);
            ::close(listenFd_);
            throw std::runtime_error("NeverAcceptingPeer: connection attempts to the port still complete");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

NeverAcceptingPeer::~NeverAcceptingPeer()
{
    ::close(queuedFd_);
    ::close(listenFd_);
}

std::string NeverAcceptingPeer::baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

// The kernel's own numbers: for a listener, TCP_INFO gives the accept queue's
// length as tcpi_unacked and its backlog as tcpi_sacked; the queue is full
// once the length exceeds the backlog. Or the queued connection's own SYN has
// gone unanswered and been resent.
bool NeverAcceptingPeer::dropsConnectionAttempts() const
{
    tcp_info listener{};
    if (tcpInfoOf(listenFd_, listener) && listener.tcpi_unacked > listener.tcpi_sacked)
        return true;
    tcp_info queued{};
    return tcpInfoOf(queuedFd_, queued) && queued.tcpi_state == TCP_SYN_SENT && queued.tcpi_total_retrans > 0;
}

}  // namespace testing_support
