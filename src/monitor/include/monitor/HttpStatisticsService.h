// The statistics service over HTTP: the login client for the session token
// (one connection kept open), the graph downloader for the pictures (a fresh
// connection each), never sharing cookies. Both work on a thread of their
// own, one request at a time, and the graphs are decoded there too, so
// nothing the service does holds the user-interface thread.
#pragma once

#include "monitor/StatisticsService.h"
#include "net/RequestLimits.h"
#include "net/ServiceAddresses.h"

#include <memory>

namespace monitor {

class HttpStatisticsService : public StatisticsService {
public:
    // Lives on the thread that runs the event loop: answers come back there.
    HttpStatisticsService(net::ServiceEndpoint endpoint, net::RequestLimits limits);
    // Gives up what is under way and waits for the worker to end (within
    // moments: the request is cut off).
    ~HttpStatisticsService() override;

    QString hostName() const override;
    QString homePage() const override;
    void requestSessionToken(const std::string& login, const std::string& password,
                             std::function<void(TokenAnswer)> answered) override;
    void fetchGraph(GraphTab graph, const std::string& login, const std::string& token,
                    std::function<void(GraphAnswer)> answered) override;
    void giveUp() override;

private:
    class Worker;

    net::ServiceEndpoint endpoint_;
    std::unique_ptr<Worker> worker_;
};

}  // namespace monitor
