// One graph's load: fetched, recognised, decoded into its view, and the
// loaded callback once at the end of every attempt; it says whether it
// showed a picture.
#include "MonitorFixture.h"
#include "monitor/GraphLoader.h"

using namespace testing_support;

namespace {

struct Loader {
    ScriptedService service;
    RecordingView view;
    std::vector<int> loadedWithWidth;  // the view's picture width each time the callback ran
    monitor::GraphLoader loader{GraphTab::Pages, service, view,
                                [this] { loadedWithWidth.push_back(view.graphWidth(GraphTab::Pages)); }};
    Loader() { view.showGraph(GraphTab::Pages, QImage(70, 30, QImage::Format_RGB32)); }
};

}  // namespace

TEST(GraphLoader, DecodesIntoItsViewAndThenCallsBack)
{
    Loader l;
    l.service.answerGraph(pngGraph(64, 40));
    EXPECT_TRUE(l.loader.load("owner", "token-1")) << "says it showed the picture";
    EXPECT_EQ(l.loadedWithWidth, std::vector<int>({64}));
    EXPECT_EQ(l.service.calls, std::vector<std::string>({"pages owner token-1"}));
}

TEST(GraphLoader, FailedAttemptsKeepThePictureAndStillCallBackOnce)
{
    const QByteArray png = pngGraph(64, 40);
    const std::pair<const char*, std::optional<QByteArray>> cases[] = {
        {"html page", QByteArray("<html>Not found</html>")},
        {"empty body", QByteArray()},
        {"cut picture", png.left(60)},
        {"no answer at all", std::nullopt},
    };
    for (const auto& [name, answer] : cases) {
        SCOPED_TRACE(name);
        Loader l;
        l.service.answerGraph(answer);
        EXPECT_FALSE(l.loader.load("owner", "token-1")) << "says it showed nothing";
        EXPECT_EQ(l.loadedWithWidth, std::vector<int>({70}));
        EXPECT_EQ(l.view.graphWidth(GraphTab::Pages), 70);
    }
}
