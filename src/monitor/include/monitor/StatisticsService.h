// What the monitor asks of the statistics service: a session token, and the
// two graph pictures. Requests answer later, from the event loop, so the
// user-interface thread never waits on the network. The real one speaks HTTP
// on a thread of its own (HttpStatisticsService); the monitor's tests answer
// by hand.
#pragma once

#include "monitor/GraphTab.h"
#include "outcome/Expected.h"

#include <QImage>
#include <QString>

#include <functional>
#include <string>

namespace monitor {

// The whole body of the login answer, unchanged (a token, "N/A" or empty
// text), or the failure's message exactly as the user is shown it.
using TokenAnswer = outcome::Expected<std::string, QString>;

// The graph decoded, or why there is none, for the diagnostic log: the
// program reports every missing graph the same way.
using GraphAnswer = outcome::Expected<QImage, QString>;

class StatisticsService {
public:
    virtual ~StatisticsService() = default;

    // The service's host as the status text names it ("Connecting to <host>").
    virtual QString hostName() const = 0;
    // The service's home page, where an account is created: its base
    // address exactly as configured.
    virtual QString homePage() const = 0;

    // One request at a time: the caller asks for the next only once the last
    // has answered or was given up. `answered` runs from the event loop,
    // never inside the call, and never after giveUp() or the service's end.
    virtual void requestSessionToken(const std::string& login, const std::string& password,
                                     std::function<void(TokenAnswer)> answered) = 0;
    virtual void fetchGraph(GraphTab graph, const std::string& login, const std::string& token,
                            std::function<void(GraphAnswer)> answered) = 0;

    // Gives up the request under way at once: nothing more of it goes on the
    // wire, and its answer never comes.
    virtual void giveUp() = 0;
};

}  // namespace monitor
