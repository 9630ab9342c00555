/*
 * Runs one synchronous load. The downloader's body, if there is one, goes to the picture decoder,
 * and a decoded image replaces the view's picture.
 */
#include "platform/GraphLoader.h"

#include "platform/GraphDownloader.h"
#include "platform/ImageView.h"
#include "platform/PictureDecoder.h"

namespace platform {

GraphLoader::GraphLoader(ImageView* attached, GraphDownloader& downloader, QObject* parent)
    : QObject(parent), view_(attached), downloader_(downloader)
{
}

void GraphLoader::LoadFromURL(const std::string& address)
{
    if (const std::optional<QByteArray> body = downloader_.fetch(address)) {
        if (std::optional<QImage> picture = decodePicture(*body))
            view_->setPicture(*picture);  // drawn at once, before the refresh goes on
    }
    // Reached on every path, so the listener hears of failures too; an unset callback is skipped.
    if (OnFinishWork)
        OnFinishWork(this);
}

}  // namespace platform
