#include "support/HttpPeer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace testing_support {

namespace {

void sendAll(int fd, const std::string& bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return;  // the client went away; nothing more to say
        sent += static_cast<std::size_t>(n);
    }
}

struct Connection {
    int fd;
    std::string buffer;
    bool silent = false;
};

}  // namespace

HttpPeer::HttpPeer(std::uint16_t port)
{
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0)
        throw std::runtime_error("HttpPeer: socket failed");
    int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listenFd_, 16) != 0)
        throw std::runtime_error("HttpPeer: bind/listen failed");
    socklen_t len = sizeof addr;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    if (::pipe2(wakePipe_, O_CLOEXEC) != 0)
        throw std::runtime_error("HttpPeer: pipe failed");
    thread_ = std::thread([this] { run(); });
}

HttpPeer::~HttpPeer()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    char stop = 'x';
    (void)!::write(wakePipe_[1], &stop, 1);
    thread_.join();
    for (auto& trickler : tricklers_)
        trickler.join();
    ::close(listenFd_);
    ::close(wakePipe_[0]);
    ::close(wakePipe_[1]);
}

std::string HttpPeer::baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

void HttpPeer::reply(std::string bytes, bool closeAfter)
{
    PeerReply r;
    r.bytes = std::move(bytes);
    r.closeAfter = closeAfter;
    reply(std::move(r));
}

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
    bytes += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    reply(std::move(bytes));
}

std::vector<std::string> HttpPeer::requests() const
{
    std::lock_guard<std::mutex> lock(mutex_);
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
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return requests_.size() >= n; });
}

std::uint16_t HttpPeer::unusedPort()
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);  // bound but never listening: the port now refuses connections
    return ntohs(addr.sin_port);
}

void HttpPeer::run()
{
    std::vector<Connection> conns;
    for (;;) {
        std::vector<pollfd> fds;
        fds.push_back({wakePipe_[0], POLLIN, 0});
        fds.push_back({listenFd_, POLLIN, 0});
        for (const auto& c : conns)
            fds.push_back({c.fd, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0)
            continue;
        if (fds[0].revents)
            break;
        if (fds[1].revents & POLLIN) {
            int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                conns.push_back({fd, {}, false});
                std::lock_guard<std::mutex> lock(mutex_);
                ++connections_;
            }
        }
        for (std::size_t i = 2; i < fds.size(); ++i) {
            if (!fds[i].revents)
                continue;
            Connection& c = conns[i - 2];
            char chunk[4096];
            ssize_t n = ::recv(c.fd, chunk, sizeof chunk, 0);
            if (n <= 0) {
                ::close(c.fd);
                c.fd = -1;
                continue;
            }
            if (c.silent)
                continue;
            c.buffer.append(chunk, static_cast<std::size_t>(n));
            std::size_t end;
            while (c.fd >= 0 && !c.silent && (end = c.buffer.find("\r\n\r\n")) != std::string::npos) {
                std::string head = c.buffer.substr(0, end + 4);
                c.buffer.erase(0, end + 4);
                PeerReply r;
                bool have = false;
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    requests_.push_back(head);
                    if (!replies_.empty()) {
                        r = std::move(replies_.front());
                        replies_.pop_front();
                        have = true;
                    }
                }
                changed_.notify_all();
                if (!have) {
                    ::close(c.fd);
                    c.fd = -1;
                } else if (r.silent) {
                    c.silent = true;
                } else if (!r.trickle.empty()) {
                    sendAll(c.fd, r.bytes);
                    const int fd = c.fd;
                    c.fd = -1;  // the trickler owns it now
                    tricklers_.emplace_back([this, fd, bytes = std::move(r.trickle), interval = r.trickleIntervalMs] {
                        trickle(fd, bytes, interval);
                    });
                } else {
                    sendAll(c.fd, r.bytes);
                    if (r.closeAfter) {
                        ::close(c.fd);
                        c.fd = -1;
                    }
                }
            }
        }
        std::vector<Connection> open;
        for (auto& c : conns)
            if (c.fd >= 0)
                open.push_back(std::move(c));
        conns.swap(open);
    }
    for (auto& c : conns)
        ::close(c.fd);
}

void HttpPeer::trickle(int fd, const std::string& bytes, int intervalMs)
{
    for (const char byte : bytes) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (changed_.wait_for(lock, std::chrono::milliseconds(intervalMs), [this] { return stopping_; }))
                break;
        }
        if (::send(fd, &byte, 1, MSG_NOSIGNAL) != 1)
            break;  // the client went away
    }
    ::close(fd);
}

}  // namespace testing_support
