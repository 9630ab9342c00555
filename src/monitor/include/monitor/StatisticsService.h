// What the monitor asks of the statistics service: a session token, and the
// two graph pictures. The real one speaks HTTP (HttpStatisticsService); the
// monitor's tests script one.
#pragma once

#include "monitor/GraphTab.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <string>

namespace monitor {

class StatisticsService {
public:
    virtual ~StatisticsService() = default;

    // The service's host as the status text names it ("Connecting to <host>").
    virtual QString hostName() const = 0;
    // The service's home page, where an account is created: its base
    // address exactly as configured.
    virtual QString homePage() const = 0;

    // The whole body of the login answer, unchanged: a token, "N/A" or empty
    // text. Throws, with the message the user is shown, when the request fails.
    virtual std::string requestSessionToken(const std::string& login, const std::string& password) = 0;

    // The body of the graph's answer, whatever its status; nothing when no
    // request could be made or the download was cut off.
    virtual std::optional<QByteArray> fetchGraph(GraphTab graph, const std::string& login,
                                                 const std::string& token) = 0;
};

}  // namespace monitor
