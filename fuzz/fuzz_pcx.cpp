// Fuzzes our own PCX decoder directly, without the recogniser in front of it.
#include "platform/PcxDecoder.h"
#include "platform/PictureDecoder.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Raw data, not a copy: a read past the end of the input then shows.
    const QByteArray body = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<QImage> image = platform::decodePcx(body);
    if (image && !platform::pictureSizeAllowed(image->width(), image->height()))
        __builtin_trap();
    return 0;
}
