// A picture loader bound to one image view: downloads an address, recognises
// the picture by its content, decodes it into the view, and fires its finish
// event once at the end of every attempt, successful or not.
#pragma once

#include <QObject>
#include <functional>
#include <string>

namespace platform {

class GraphDownloader;
class ImageView;

class GraphLoader : public QObject {
    Q_OBJECT
public:
    GraphLoader(ImageView* attached, GraphDownloader& downloader, QObject* parent = nullptr);

    // Synchronous: returns once the attempt is over and the finish event has
    // run. Never throws for a failed download or an undecodable body; the
    // view then keeps exactly the picture it had.
    void LoadFromURL(const std::string& address);

    std::function<void(QObject* sender)> OnFinishWork;

private:
    ImageView* view_;
    GraphDownloader& downloader_;
};

}  // namespace platform
