/*
 * Checks GraphLoader, which downloads a picture with a GraphDownloader, decodes it into its
 * ImageView and then calls OnFinishWork. An HttpPeer on the local machine answers as the server.
 * The Loader helper starts the view with a 70-pixel-wide picture. A width of 70 at the finish
 * event therefore shows the old picture was kept, and any other width shows a new one was decoded
 * first.
 */
#include "platform/GraphDownloader.h"
#include "platform/GraphLoader.h"
#include "platform/ImageView.h"
#include "support/HttpPeer.h"
#include "support/WindowFixture.h"

#include <gtest/gtest.h>

using testing_support::HttpPeer;
using testing_support::httpResponse;
using testing_support::pngPicture;

namespace {

struct Loader {
    platform::ImageView view;
    platform::GraphDownloader downloader{service::HttpTimeouts{2, 2}};
    platform::GraphLoader loader{&view, downloader};
    std::vector<int> finishedWithWidth;  // the view's picture width each time the finish event ran
    Loader()
    {
        view.setPicture(QImage(70, 30, QImage::Format_RGB32));
        // Records the width at the moment of the call, so each test checks both how often the
        // event ran and what the view held then.
        loader.OnFinishWork = [this](QObject* sender) {
            EXPECT_EQ(sender, &loader);
            finishedWithWidth.push_back(view.pictureWidth());
        };
    }
};

}  // namespace

TEST(GraphLoader, DecodesIntoItsViewAndThenFinishes)
{
    HttpPeer peer;
    peer.reply(httpResponse(200, pngPicture(64, 40)));
    Loader l;
    l.loader.LoadFromURL(peer.baseUrl() + "/show_hits_vis.php?mode=0");
    // Exactly one finish, after the picture had already become 64 wide.
    EXPECT_EQ(l.finishedWithWidth, std::vector<int>({64}));
    EXPECT_EQ(l.view.picture().size(), QSize(64, 40));
}

TEST(GraphLoader, FailedAttemptsKeepThePictureAndStillFinishOnce)
{
    struct Case { const char* name; std::string answer; bool request; };
    const Case cases[] = {
        {"html page", httpResponse(404, "<html>Not found</html>", "Not Found"), true},
        {"empty body", httpResponse(200, ""), true},
        {"cut picture", httpResponse(200, pngPicture(64, 40).substr(0, 60)), true},
        {"no path after the host", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpPeer peer;
        if (c.request)
            peer.reply(c.answer);
        Loader l;
        // Without a path after the host the loader sends no request but still finishes once.
        l.loader.LoadFromURL(c.request ? peer.baseUrl() + "/show_pages.php" : peer.baseUrl());
        EXPECT_EQ(l.finishedWithWidth, std::vector<int>({70}));
        EXPECT_EQ(l.view.pictureWidth(), 70);
        EXPECT_EQ(peer.requests().size(), c.request ? 1u : 0u);
    }
}
