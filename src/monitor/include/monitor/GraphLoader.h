// Loads one graph: fetches it from the service, recognises and decodes the
// picture, and shows it in its tab's view. The view keeps exactly what it had
// when the fetch or the decoding fails. The loaded callback runs once at the
// end of every attempt, successful or not, before load() returns.
#pragma once

#include "monitor/GraphTab.h"

#include <functional>
#include <string>

namespace monitor {

class StatisticsService;
class View;

class GraphLoader {
public:
    GraphLoader(GraphTab graph, StatisticsService& service, View& view, std::function<void()> onLoaded);

    // True when a picture was shown.
    bool load(const std::string& login, const std::string& token);

private:
    GraphTab graph_;
    StatisticsService& service_;
    View& view_;
    std::function<void()> onLoaded_;
};

}  // namespace monitor
