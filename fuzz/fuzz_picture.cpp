// Fuzzes what the graph loader does with a downloaded body: recognition, then
// the chosen format's decoder, with the size bounds checked on the result and
// the reason checked on a refusal.
#include "pictures/PictureDecoder.h"
#include "pictures/PictureFormat.h"

#include <QByteArray>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>

namespace {

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

// Qt's image readers report every broken input; keep the fuzzer's output quiet.
void dropMessage(QtMsgType, const QMessageLogContext&, const QString&) {}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qInstallMessageHandler(dropMessage);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Raw data, not a copy: a read past the end of the input then shows.
    const QByteArray body = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const pictures::PictureFormat format = pictures::recognisePicture(body);
    const auto image = pictures::decodePicture(body);
    if (image) {
        check(format != pictures::PictureFormat::Unknown);
        check(pictures::pictureSizeAllowed(image->width(), image->height()));
        check(image->format() == QImage::Format_RGB32 || image->format() == QImage::Format_ARGB32_Premultiplied);
    } else {
        // A refusal names the format recognised and says why.
        const pictures::DecodeFailure& why = image.error();
        check(why.format == format);
        check((why.kind == pictures::DecodeFailureKind::UnknownFormat) == (format == pictures::PictureFormat::Unknown));
        check(!why.detail.empty());
    }
    return 0;
}
