/*
 * Fetches one graph's picture from the statistics service, decodes it and hands it to the view,
 * returning whether it was shown; the callback given at construction runs after every load.
 */
#include "monitor/GraphLoader.h"

#include "monitor/StatisticsService.h"
#include "monitor/View.h"
#include "pictures/PictureDecoder.h"

namespace monitor {

GraphLoader::GraphLoader(GraphTab graph, StatisticsService& service, View& view, std::function<void()> onLoaded)
    : graph_(graph),
      service_(service),
      view_(view),
      onLoaded_(std::move(onLoaded))
{}

bool GraphLoader::load(const std::string& login, const std::string& token)
{
    bool shown = false;
    if (const std::optional<QByteArray> body = service_.fetchGraph(graph_, login, token)) {
        if (auto picture = pictures::decodePicture(*body)) {
            view_.showGraph(graph_, *picture);
            shown = true;
        }
    }
    // Runs whether or not the fetch and decoding succeeded, so whoever waits on it always learns
    // that the load has ended.
    onLoaded_();
    return shown;
}

}  // namespace monitor
