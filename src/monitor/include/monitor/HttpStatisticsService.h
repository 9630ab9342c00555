// The statistics service over HTTP: the login client for the session token
// (one connection kept open), the graph downloader for the pictures (a fresh
// connection each), never sharing cookies.
#pragma once

#include "monitor/StatisticsService.h"
#include "net/GraphDownloader.h"
#include "net/LoginClient.h"
#include "net/RequestLimits.h"
#include "net/ServiceAddresses.h"

namespace monitor {

class HttpStatisticsService : public StatisticsService {
public:
    HttpStatisticsService(net::ServiceEndpoint endpoint, net::RequestLimits limits);

    QString hostName() const override;
    QString homePage() const override;
    std::string requestSessionToken(const std::string& login, const std::string& password) override;
    std::optional<QByteArray> fetchGraph(GraphTab graph, const std::string& login, const std::string& token) override;

private:
    net::ServiceEndpoint endpoint_;
    net::LoginClient loginClient_;
    net::GraphDownloader graphDownloader_;
};

}  // namespace monitor
