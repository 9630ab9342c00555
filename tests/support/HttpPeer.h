// A scriptable HTTP peer for tests: listens on 127.0.0.1 on a free port,
// records the raw bytes of every request it receives and answers each request
// with the raw bytes a test queued, so tests can send any answer, malformed
// ones included.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

struct PeerReply {
    std::string bytes;        // sent as they stand once a request head has arrived
    bool closeAfter = false;  // close the connection after sending
    bool silent = false;      // send nothing and keep the connection open (a hung service)
    // Sent after `bytes`, one byte at a time, trickleIntervalMs apart, from a
    // thread of its own (a service that trickles its answer). The connection
    // is closed once they are sent, when the client has gone, or when the
    // peer is destroyed; nothing more is read from it meanwhile.
    std::string trickle = {};
    int trickleIntervalMs = 500;
};

class HttpPeer {
public:
#ifdef _WIN32
    using Socket = std::uintptr_t;  // SOCKET
#else
    using Socket = int;
#endif

    // Listens on `port`, or on a free one when it is 0.
    explicit HttpPeer(std::uint16_t port = 0);
    ~HttpPeer();
    HttpPeer(const HttpPeer&) = delete;
    HttpPeer& operator=(const HttpPeer&) = delete;

    std::uint16_t port() const { return port_; }
    // "http://127.0.0.1:<port>"
    std::string baseUrl() const;

    // Queues the answer to the next request, in order. A request that finds
    // the queue empty has its connection closed without an answer.
    void reply(std::string bytes, bool closeAfter = false);
    void reply(PeerReply r);
    // Shorthand: a complete response with Content-Length.
    void replyWith(int status, const std::string& reason, const std::string& body,
                   const std::vector<std::string>& extraHeaders = {});

    // Raw request heads (request line and headers up to and including the empty line).
    std::vector<std::string> requests() const;
    int connectionCount() const;
    // Waits until at least n requests have arrived; false on time-out.
    bool waitForRequests(std::size_t n, int timeoutMs = 5000) const;

    // A loopback port on which nothing listens (connections are refused).
    static std::uint16_t unusedPort();

private:
    void run();
    void trickle(Socket s, const std::string& bytes, int intervalMs);

    Socket listenSocket_;
    std::uint16_t port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::deque<PeerReply> replies_;
    std::vector<std::string> requests_;
    int connections_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> tricklers_;  // started and joined by run()'s thread and the destructor
};

}  // namespace testing_support
