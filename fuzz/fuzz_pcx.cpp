// Fuzzes our own PCX decoder: only bodies recognised as PCX go on to be
// decoded, so no time goes to the other formats.
#include "pictures/PictureDecoder.h"
#include "pictures/PictureFormat.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Raw data, not a copy: a read past the end of the input then shows.
    const QByteArray body = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    if (pictures::recognisePicture(body) != pictures::PictureFormat::Pcx)
        return -1;  // not worth keeping in the corpus
    const auto image = pictures::decodePicture(body);
    if (image ? !pictures::pictureSizeAllowed(image->width(), image->height())
              : image.error().format != pictures::PictureFormat::Pcx || image.error().detail.empty())
        __builtin_trap();
    return 0;
}
