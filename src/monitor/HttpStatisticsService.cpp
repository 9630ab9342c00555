#include "monitor/HttpStatisticsService.h"

#include <stdexcept>

namespace monitor {

HttpStatisticsService::HttpStatisticsService(net::ServiceEndpoint endpoint, net::RequestLimits limits)
    : endpoint_(std::move(endpoint)),
      loginClient_(endpoint_, limits),
      graphDownloader_(limits)
{}

QString HttpStatisticsService::hostName() const { return QString::fromStdString(endpoint_.hostName()); }

QString HttpStatisticsService::homePage() const { return QString::fromStdString(endpoint_.baseUrl); }

std::string HttpStatisticsService::requestSessionToken(const std::string& login, const std::string& password)
{
    auto token = loginClient_.get(net::loginTarget(login, password));
    if (!token)
        throw std::runtime_error(token.error().message);
    return std::move(*token);
}

std::optional<QByteArray> HttpStatisticsService::fetchGraph(GraphTab graph, const std::string& login,
                                                            const std::string& token)
{
    auto body = graphDownloader_.fetch(graph == GraphTab::Hits ? net::hitsGraphAddress(endpoint_, login, token)
                                                               : net::pagesGraphAddress(endpoint_, login, token));
    if (!body)
        return std::nullopt;
    return std::move(*body);
}

}  // namespace monitor
