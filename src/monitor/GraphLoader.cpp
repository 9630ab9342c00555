#include "monitor/GraphLoader.h"

#include "monitor/StatisticsService.h"
#include "pictures/PictureDecoder.h"

namespace monitor {

GraphLoader::GraphLoader(GraphTab graph, StatisticsService& service, Screen& screen, std::function<void()> onLoaded)
    : graph_(graph),
      service_(service),
      screen_(screen),
      onLoaded_(std::move(onLoaded))
{}

void GraphLoader::load(const std::string& login, const std::string& token)
{
    if (const std::optional<QByteArray> body = service_.fetchGraph(graph_, login, token)) {
        if (std::optional<QImage> picture = pictures::decodePicture(*body))
            screen_.showGraph(graph_, *picture);
    }
    onLoaded_();
}

}  // namespace monitor
