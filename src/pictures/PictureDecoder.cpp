#include "pictures/PictureDecoder.h"

#include "PicturesLog.h"

#include "JpegStart.h"
#include "OpenJpeg.h"
#include "PcxDecoder.h"
#include "PictureBytes.h"
#include "Refusal.h"
#include "pictures/PictureFormat.h"

#include <QBuffer>
#include <QImageReader>
#include <stb_image.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pictures {

namespace {

// ---------------------------------------------------------------------------
// Qt's GIF, BMP and JPEG readers fill a truncated picture with background and
// report success, so for those formats the structure is walked first to make
// sure all the pixel data is there.

// GIF: the first image's LZW data runs to its terminating empty sub-block.
bool gifComplete(const PictureBytes& b)
{
    if (!b.has(0, 13))
        return false;
    qint64 pos = 13;
    if (b.byte(10) & 0x80)
        pos += qint64(3) << ((b.byte(10) & 7) + 1);  // global colour table
    const auto skipSubBlocks = [&] {
        while (b.has(pos, 1)) {
            const int length = b.byte(pos);
            pos += 1 + length;
            if (length == 0)
                return true;
        }
        return false;
    };
    while (b.has(pos, 1)) {
        if (b.byte(pos) == 0x21) {  // extension: introducer, label, sub-blocks
            pos += 2;
            if (!skipSubBlocks())
                return false;
        } else if (b.byte(pos) == 0x2C) {  // image descriptor
            if (!b.has(pos, 10))
                return false;
            const int flags = b.byte(pos + 9);
            pos += 10;
            if (flags & 0x80)
                pos += qint64(3) << ((flags & 7) + 1);  // local colour table
            pos += 1;                                   // LZW minimum code size
            return skipSubBlocks();
        } else {
            return false;  // the trailer, or junk, before any image
        }
    }
    return false;
}

// BMP RLE8/RLE4: the codes run to the end-of-bitmap code.
bool bmpRleComplete(const PictureBytes& b, qint64 pos, bool fourBit)
{
    while (b.has(pos, 2)) {
        const int count = b.byte(pos);
        const int code = b.byte(pos + 1);
        pos += 2;
        if (count > 0 || code == 0)  // an encoded run, or the end of a line
            continue;
        if (code == 1)  // the end of the bitmap
            return true;
        if (code == 2) {  // a jump: two offset bytes
            pos += 2;
            continue;
        }
        const qint64 bytes = fourBit ? (code + 1) / 2 : code;  // a literal run, padded to a word
        pos += (bytes + 1) & ~qint64(1);
    }
    return false;
}

// BMP: uncompressed rows all present, or RLE codes that reach their end.
// Nothing when the body may go to Qt's reader.
std::optional<Refusal> bmpRefusal(const PictureBytes& b)
{
    const auto endsEarly = [] { return Refusal{DecodeFailureKind::Undecodable, "the pixel data ends early"}; };
    if (!b.has(0, 18))
        return endsEarly();
    const qint64 headerSize = b.le32(14);
    qint64 width = 0, height = 0;
    int bitsPerPixel = 0, compression = 0;
    if (headerSize == 12 && b.has(14, 12)) {  // OS/2 core header
        width = b.le16(18);
        height = b.le16(20);
        bitsPerPixel = b.le16(24);
    } else if (headerSize >= 16 && b.has(14, 16)) {
        width = qint32(b.le32(18));  // negative when the rows run top down
        height = qint32(b.le32(22));
        bitsPerPixel = b.le16(28);
        compression = headerSize >= 20 ? qint32(b.le32(30)) : 0;
    } else {
        return Refusal{DecodeFailureKind::Undecodable, "a header of " + std::to_string(headerSize) + " bytes"};
    }
    if (std::abs(width) > kMaxPictureSide || std::abs(height) > kMaxPictureSide)  // kept out of the arithmetic below
        return sizeRefused(std::abs(width), std::abs(height)).error();
    // Qt never starts the pixels before the end of the header.
    const qint64 pixelStart = std::max<qint64>(b.le32(10), 14 + headerSize);
    switch (compression) {
    case 0:    // BI_RGB
    case 3:    // BI_BITFIELDS
    case 6: {  // BI_ALPHABITFIELDS
        const qint64 rowBytes = (std::abs(width) * bitsPerPixel + 31) / 32 * 4;
        return b.has(pixelStart, std::abs(height) * rowBytes) ? std::nullopt : std::optional(endsEarly());
    }
    case 1:
    case 2:
        return bmpRleComplete(b, pixelStart, compression == 2) ? std::nullopt : std::optional(endsEarly());
    default:
        return std::nullopt;  // nothing to check: Qt takes it or refuses it
    }
}

// JPEG: the segments and the entropy-coded data of every scan run to EOI.
bool jpegComplete(const PictureBytes& b)
{
    qint64 pos = 2;  // after SOI
    while (true) {
        if (!b.has(pos, 1) || b.byte(pos) != 0xFF)
            return false;
        while (b.has(pos, 1) && b.byte(pos) == 0xFF)  // fill bytes
            ++pos;
        if (!b.has(pos, 1))
            return false;
        const int marker = b.byte(pos++);
        if (marker == 0xD9)  // EOI
            return true;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))  // no length field
            continue;
        if (!b.has(pos, 2) || b.be16(pos) < 2)
            return false;
        pos += b.be16(pos);
        if (marker != 0xDA)  // only a scan (SOS) has entropy-coded data after it
            continue;
        while (true) {  // to the next marker that is neither a stuffed zero nor RST
            pos = b.indexOf(0xFF, pos);
            if (pos < 0 || !b.has(pos, 2))
                return false;
            const int next = b.byte(pos + 1);
            if (next == 0x00 || (next >= 0xD0 && next <= 0xD7))
                pos += 2;
            else if (next == 0xFF)
                pos += 1;
            else
                break;
        }
    }
}

// ---------------------------------------------------------------------------
// Formats Qt reads.

// Qt refuses pictures over 128 MiB by default; ours are bounded at 256. The
// limit is one setting for the whole process, so it is made once, before
// main() runs, when no other thread can be reading it.
[[maybe_unused]] const bool qtAllocationLimitSet = [] {
    QImageReader::setAllocationLimit(int(kMaxPictureBytes / (1024 * 1024)));
    return true;
}();

Decoded decodeWithQt(const QByteArray& body, const char* format)
{
    QBuffer buffer;
    buffer.setData(body);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    reader.setDecideFormatFromContent(false);
    // Only the reader of this format: Qt would otherwise load every image
    // format plug-in to ask whether it reads it before using its own.
    reader.setAutoDetectImageFormat(false);
    const QSize size = reader.size();  // from the header; not every reader tells
    if (size.isValid() && !pictureSizeAllowed(size.width(), size.height()))
        return sizeRefused(size.width(), size.height());
    QImage image;
    if (!reader.read(&image))
        return undecodable("Qt's reader: " + reader.errorString().toStdString());
    return image;
}

Decoded decodeGif(const QByteArray& body)
{
    if (!gifComplete(PictureBytes(body)))
        return undecodable("no image whose data runs to its end");
    return decodeWithQt(body, "gif");
}

Decoded decodeBmp(const QByteArray& body)
{
    if (std::optional<Refusal> refusal = bmpRefusal(PictureBytes(body)))
        return outcome::Unexpected(std::move(*refusal));
    return decodeWithQt(body, "bmp");
}

Decoded decodePnm(const QByteArray& body)
{
    static const char* const names[] = {"pbm", "pgm", "ppm"};  // P1/P4, P2/P5, P3/P6
    return decodeWithQt(body, names[(body[1] - '1') % 3]);
}

// The JPEG stream may start anywhere in the first 100 bytes; it is decoded
// from its SOI on.
Decoded decodeJpeg(const QByteArray& body)
{
    const qsizetype start = jpegStart(body);
    if (start < 0)
        return undecodable("no start of image");
    const QByteArray stream = QByteArray::fromRawData(body.constData() + start, body.size() - start);
    if (!jpegComplete(PictureBytes(stream)))
        return undecodable("the stream ends before its end of image");
    return decodeWithQt(stream, "jpeg");
}

// ---------------------------------------------------------------------------
// TGA through stb_image, which reads every type and both origins.

constexpr int kTgaHeaderSize = 18;

// stb refuses a true-colour or grey file that carries a colour map, which TGA
// allows; such a map is never used, so the file is handed on without it.
QByteArray withoutUnusedColourMap(const QByteArray& body)
{
    const PictureBytes b(body);
    if (!b.has(0, kTgaHeaderSize) || b.byte(1) != 1 || (b.byte(2) & ~8) == 1)
        return body;
    const qint64 mapBytes = qint64(b.le16(5)) * ((b.byte(7) + 7) / 8);
    const qint64 pixelStart = kTgaHeaderSize + b.byte(0) + mapBytes;
    if (pixelStart > body.size())
        return {};
    QByteArray stripped = body.left(kTgaHeaderSize);
    stripped[0] = 0;  // no image ID
    stripped[1] = 0;  // no colour map
    std::fill(stripped.begin() + 3, stripped.begin() + 8, '\0');
    stripped += body.mid(pixelStart);
    return stripped;
}

// stb reads zeros past the end of the data, so the pixel data is measured
// first, the way stb reads it.
bool tgaComplete(const PictureBytes& b)
{
    if (!b.has(0, kTgaHeaderSize))
        return false;
    const bool colourMapped = b.byte(1) == 1;
    const bool rle = b.byte(2) & 8;
    const int pixelBits = b.byte(16);
    qint64 pos = kTgaHeaderSize + b.byte(0);
    if (colourMapped)  // stb skips the first-entry index as bytes
        pos += b.le16(3) + qint64(b.le16(5)) * ((b.byte(7) + 7) / 8);
    const qint64 pixelBytes = (pixelBits + 7) / 8;
    qint64 pixelsLeft = qint64(b.le16(12)) * b.le16(14);
    if (!rle)
        return b.has(pos, pixelsLeft * pixelBytes);
    while (pixelsLeft > 0) {
        if (!b.has(pos, 1))
            return false;
        const int packet = b.byte(pos++);
        const qint64 count = std::min<qint64>((packet & 0x7F) + 1, pixelsLeft);
        pos += (packet & 0x80) ? pixelBytes : count * pixelBytes;
        pixelsLeft -= count;
    }
    return b.has(0, pos);
}

// stb_image's reason for its last refusal, kept per thread.
outcome::Unexpected<Refusal> stbRefusal()
{
    const char* reason = stbi_failure_reason();
    return undecodable(std::string("stb_image: ") + (reason ? reason : "no reason given"));
}

Decoded decodeTga(const QByteArray& original)
{
    const QByteArray body = withoutUnusedColourMap(original);
    if (body.size() > INT_MAX)  // stb takes an int length; a download never comes near
        return undecodable("a body over 2 GiB");
    if (!tgaComplete(PictureBytes(body)))
        return undecodable("the pixel data ends early");
    const auto* data = reinterpret_cast<const stbi_uc*>(body.constData());
    const int length = static_cast<int>(body.size());
    int width = 0, height = 0, channels = 0;
    if (!stbi_info_from_memory(data, length, &width, &height, &channels))
        return stbRefusal();
    if (!pictureSizeAllowed(width, height))
        return sizeRefused(width, height);
    std::unique_ptr<stbi_uc, void (*)(void*)> pixels(stbi_load_from_memory(data, length, &width, &height, &channels, 4),
                                                     stbi_image_free);
    if (!pixels)
        return stbRefusal();
    QImage image(width, height, QImage::Format_RGBA8888);
    if (image.isNull())
        return noMemoryForPixels();
    const bool hasAlpha = (body[17] & 0x0F) != 0;  // the descriptor's count of alpha bits
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = image.scanLine(y);
        std::memcpy(row, pixels.get() + std::size_t(y) * width * 4, std::size_t(width) * 4);
        if (!hasAlpha) {
            for (int x = 0; x < width; ++x)
                row[4 * x + 3] = 255;
        }
    }
    if (body[17] & 0x10)  // stored right to left
        image = image.mirrored(true, false);
    return image;
}

// ---------------------------------------------------------------------------
// JPEG 2000 through OpenJPEG, read from memory.

struct MemoryStream {
    const QByteArray& body;
    qint64 pos = 0;
};

OPJ_SIZE_T readMemory(void* buffer, OPJ_SIZE_T count, void* user)
{
    auto* s = static_cast<MemoryStream*>(user);
    const qint64 left = s->body.size() - s->pos;
    if (left <= 0)
        return OPJ_SIZE_T(-1);
    const qint64 n = std::min<qint64>(left, qint64(count));
    std::memcpy(buffer, s->body.constData() + s->pos, size_t(n));
    s->pos += n;
    return OPJ_SIZE_T(n);
}

OPJ_OFF_T skipMemory(OPJ_OFF_T count, void* user)
{
    auto* s = static_cast<MemoryStream*>(user);
    const qint64 target = std::clamp<qint64>(s->pos + count, 0, s->body.size());
    const qint64 skipped = target - s->pos;
    s->pos = target;
    return skipped;
}

OPJ_BOOL seekMemory(OPJ_OFF_T pos, void* user)
{
    auto* s = static_cast<MemoryStream*>(user);
    if (pos < 0 || pos > s->body.size())
        return OPJ_FALSE;
    s->pos = pos;
    return OPJ_TRUE;
}

void ignoreOpenJpegMessage(const char*, void*) {}

// Keeps OpenJPEG's first error message, without its line end, for the log.
void keepOpenJpegError(const char* message, void* firstError)
{
    auto* kept = static_cast<std::string*>(firstError);
    if (!kept->empty() || !message)
        return;
    *kept = message;
    while (!kept->empty() && (kept->back() == '\n' || kept->back() == '\r'))
        kept->pop_back();
}

// One component's sample at picture pixel (x, y), scaled to 8 bits;
// sub-sampled components are stretched over the picture.
class ComponentSampler {
public:
    ComponentSampler(const opj_image_comp_t& c, int pictureWidth, int pictureHeight)
        : comp(c),
          width(pictureWidth),
          height(pictureHeight),
          maxValue((qint64(1) << c.prec) - 1),
          offset(c.sgnd ? qint64(1) << (c.prec - 1) : 0)
    {}

    int at(int x, int y) const
    {
        const qint64 cx = qint64(x) * comp.w / width;
        const qint64 cy = qint64(y) * comp.h / height;
        const qint64 value = std::clamp<qint64>(comp.data[cy * comp.w + cx] + offset, 0, maxValue);
        return int((value * 255 + maxValue / 2) / maxValue);
    }

private:
    const opj_image_comp_t& comp;
    qint64 width;
    qint64 height;
    qint64 maxValue;
    qint64 offset;
};

QRgb yccToRgb(int y, int cb, int cr)
{
    const auto clamp8 = [](double v) { return std::clamp(int(std::lround(v)), 0, 255); };
    return qRgb(clamp8(y + 1.402 * (cr - 128)), clamp8(y - 0.344136 * (cb - 128) - 0.714136 * (cr - 128)),
                clamp8(y + 1.772 * (cb - 128)));
}

// 1 component: grey; 2: grey and alpha; 3: colour; 4: colour and alpha.
Decoded toQImage(const opj_image_t& decoded)
{
    const int width = int(decoded.x1 - decoded.x0);
    const int height = int(decoded.y1 - decoded.y0);
    const int count = int(decoded.numcomps);
    if (count < 1 || count > 4)
        return undecodable(std::to_string(count) + " components");
    if (decoded.color_space == OPJ_CLRSPC_CMYK || decoded.color_space == OPJ_CLRSPC_EYCC)
        return undecodable("CMYK or e-YCC colours");
    std::vector<ComponentSampler> samplers;
    for (int i = 0; i < count; ++i) {
        const opj_image_comp_t& c = decoded.comps[i];
        if (!c.data || c.w == 0 || c.h == 0 || c.prec < 1 || c.prec > 31)
            return undecodable("component " + std::to_string(i) + " holds no samples of 1 to 31 bits");
        samplers.emplace_back(c, width, height);
    }
    const bool colour = count >= 3;
    const bool alpha = count == 2 || count == 4;
    const bool ycc = colour && decoded.color_space == OPJ_CLRSPC_SYCC;
    QImage image(width, height, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (image.isNull())
        return noMemoryForPixels();
    for (int y = 0; y < height; ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int first = samplers[0].at(x, y);
            QRgb rgb = qRgb(first, first, first);
            if (colour) {
                const int second = samplers[1].at(x, y);
                const int third = samplers[2].at(x, y);
                rgb = ycc ? yccToRgb(first, second, third) : qRgb(first, second, third);
            }
            row[x] = alpha ? (rgb & 0xFFFFFF) | QRgb(samplers[count - 1].at(x, y)) << 24 : rgb;
        }
    }
    return image;
}

// OpenJPEG sets up its state for every tile and its buffers for every
// component while reading the header, so the code stream's SIZ segment is
// read first and a picture whose samples (4 bytes each to OpenJPEG) would
// pass the bound, or whose tiles number over kMaxJpeg2000Tiles, is refused.
constexpr qint64 kMaxJpeg2000Tiles = 4096;

std::optional<Refusal> codestreamRefusal(const PictureBytes& b, qint64 soc)
{
    if (soc < 0)
        return Refusal{DecodeFailureKind::Undecodable, "no code stream box"};
    if (!b.has(soc, 42) || b.be16(soc) != 0xFF4F || b.be16(soc + 2) != 0xFF51)
        return Refusal{DecodeFailureKind::Undecodable, "no image and tile size segment"};
    const auto field = [&](int offset) { return qint64(b.be32(soc + offset)); };
    const qint64 right = field(8), bottom = field(12), left = field(16), top = field(20);
    const qint64 tileWidth = field(24), tileHeight = field(28), tileLeft = field(32), tileTop = field(36);
    const int components = b.be16(soc + 40);
    if (right <= left || bottom <= top || tileWidth == 0 || tileHeight == 0 || tileLeft > left || tileTop > top)
        return Refusal{DecodeFailureKind::Undecodable, "an image or tile area that is empty or out of place"};
    if (components < 1 || components > 4)
        return Refusal{DecodeFailureKind::Undecodable, std::to_string(components) + " components"};
    if (!pictureSizeAllowed(right - left, bottom - top)
        || (right - left) * (bottom - top) * components * 4 > kMaxPictureBytes)
        return sizeRefused(right - left, bottom - top).error();
    const qint64 tileColumns = (right - tileLeft + tileWidth - 1) / tileWidth;
    const qint64 tileRows = (bottom - tileTop + tileHeight - 1) / tileHeight;
    const qint64 tiles = tileColumns * tileRows;
    if (tiles > kMaxJpeg2000Tiles)
        return Refusal{DecodeFailureKind::TooLarge,
                       std::to_string(tiles) + " tiles, over " + std::to_string(kMaxJpeg2000Tiles)};
    return std::nullopt;
}

// Where the code stream starts in a JP2 file: the contents of its jp2c box.
qint64 jp2CodestreamStart(const PictureBytes& b)
{
    qint64 pos = 0;
    while (b.has(pos, 8)) {
        qint64 length = b.be32(pos);
        qint64 headerLength = 8;
        if (length == 1 && b.has(pos, 16)) {  // a 64-bit length follows the type
            length = qint64(quint64(b.be32(pos + 8)) << 32 | b.be32(pos + 12));
            headerLength = 16;
        }
        if (b.holds(pos + 4, "jp2c", 4))
            return pos + headerLength;
        if (length < headerLength || length > b.size() - pos)
            return -1;
        pos += length;
    }
    return -1;
}

Decoded decodeJpeg2000(const QByteArray& body, OPJ_CODEC_FORMAT codecFormat)
{
    const PictureBytes view(body);
    if (std::optional<Refusal> refusal =
            codestreamRefusal(view, codecFormat == OPJ_CODEC_JP2 ? jp2CodestreamStart(view) : 0))
        return outcome::Unexpected(std::move(*refusal));
    const outcome::Expected<OpenJpeg, std::string>& library = openJpeg();
    if (!library)
        return undecodable(library.error());
    const OpenJpeg& opj = *library;
    MemoryStream memory{body};
    std::unique_ptr<opj_stream_t, void (*)(opj_stream_t*)> stream(opj.streamCreate(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE),
                                                                  opj.streamDestroy);
    std::unique_ptr<opj_codec_t, void (*)(opj_codec_t*)> codec(opj.createDecompress(codecFormat), opj.destroyCodec);
    if (!stream || !codec)
        return undecodable("OpenJPEG could not start");
    opj.streamSetUserData(stream.get(), &memory, nullptr);
    opj.streamSetUserDataLength(stream.get(), OPJ_UINT64(body.size()));
    opj.streamSetReadFunction(stream.get(), readMemory);
    opj.streamSetSkipFunction(stream.get(), skipMemory);
    opj.streamSetSeekFunction(stream.get(), seekMemory);
    opj.setInfoHandler(codec.get(), ignoreOpenJpegMessage, nullptr);
    opj.setWarningHandler(codec.get(), ignoreOpenJpegMessage, nullptr);
    std::string firstError;
    opj.setErrorHandler(codec.get(), keepOpenJpegError, &firstError);
    const auto openJpegRefusal = [&firstError](const char* what) {
        return undecodable(std::string("OpenJPEG ") + what + (firstError.empty() ? "" : ": " + firstError));
    };

    opj_dparameters_t parameters;
    opj.setDefaultDecoderParameters(&parameters);
    if (!opj.setupDecoder(codec.get(), &parameters) || !opj.decoderSetStrictMode(codec.get(), OPJ_TRUE))
        return openJpegRefusal("could not start");

    opj_image_t* header = nullptr;
    const bool headerRead = opj.readHeader(stream.get(), codec.get(), &header);
    std::unique_ptr<opj_image_t, void (*)(opj_image_t*)> image(header, opj.imageDestroy);
    if (!headerRead || !image)
        return openJpegRefusal("could not read the header");
    if (image->x1 <= image->x0 || image->y1 <= image->y0 || image->numcomps < 1 || image->numcomps > 4)
        return undecodable("an empty image area, or components other than 1 to 4");
    const qint64 width = qint64(image->x1) - image->x0;
    const qint64 height = qint64(image->y1) - image->y0;
    if (!pictureSizeAllowed(width, height))
        return sizeRefused(width, height);
    if (!opj.decode(codec.get(), stream.get(), image.get()) || !opj.endDecompress(codec.get(), stream.get()))
        return openJpegRefusal("could not decode");
    return toQImage(*image);
}

// ---------------------------------------------------------------------------

const char* nameOf(PictureFormat format)
{
    switch (format) {
    case PictureFormat::Gif:
        return "GIF";
    case PictureFormat::Bmp:
        return "BMP";
    case PictureFormat::Pcx:
        return "PCX";
    case PictureFormat::Tiff:
        return "TIFF";
    case PictureFormat::Png:
        return "PNG";
    case PictureFormat::Ico:
        return "ICO";
    case PictureFormat::Cur:
        return "CUR";
    case PictureFormat::Tga:
        return "TGA";
    case PictureFormat::Pnm:
        return "PBM/PGM/PPM";
    case PictureFormat::Jpeg:
        return "JPEG";
    case PictureFormat::Jp2:
        return "JP2";
    case PictureFormat::J2k:
        return "J2K";
    case PictureFormat::Unknown:
        break;
    }
    return "Unknown";
}

Decoded decodeAs(PictureFormat format, const QByteArray& body)
{
    switch (format) {
    case PictureFormat::Gif:
        return decodeGif(body);
    case PictureFormat::Bmp:
        return decodeBmp(body);
    case PictureFormat::Pcx:
        return decodePcx(body);
    case PictureFormat::Tiff:
        return decodeWithQt(body, "tiff");
    case PictureFormat::Png:
        return decodeWithQt(body, "png");
    case PictureFormat::Ico:
        return decodeWithQt(body, "ico");
    case PictureFormat::Cur:
        return decodeWithQt(body, "cur");
    case PictureFormat::Tga:
        return decodeTga(body);
    case PictureFormat::Pnm:
        return decodePnm(body);
    case PictureFormat::Jpeg:
        return decodeJpeg(body);
    case PictureFormat::Jp2:
        return decodeJpeg2000(body, OPJ_CODEC_JP2);
    case PictureFormat::J2k:
        return decodeJpeg2000(body, OPJ_CODEC_J2K);
    case PictureFormat::Unknown:
        break;
    }
    return outcome::Unexpected(Refusal{DecodeFailureKind::UnknownFormat, "no known picture format"});
}

}  // namespace

bool pictureSizeAllowed(qint64 width, qint64 height)
{
    return width > 0 && height > 0 && width <= kMaxPictureSide && height <= kMaxPictureSide
        && width * height * 4 <= kMaxPictureBytes;
}

outcome::Expected<QImage, DecodeFailure> decodePicture(const QByteArray& body)
{
    const PictureFormat format = recognisePicture(body);
    Decoded image = decodeAs(format, body);
    // Some readers cannot tell the size before decoding: check it again.
    if (image && image->isNull())
        image = undecodable("an empty picture");
    else if (image && !pictureSizeAllowed(image->width(), image->height()))
        image = sizeRefused(image->width(), image->height());
    if (!image) {
        Refusal& refusal = image.error();
        std::string detail =
            format == PictureFormat::Unknown ? std::move(refusal.detail) : nameOf(format) + (": " + refusal.detail);
        qCDebug(picturesLog) << "no picture:" << detail.c_str();
        return outcome::Unexpected(DecodeFailure{refusal.kind, format, std::move(detail)});
    }
    qCDebug(picturesLog).nospace() << nameOf(format) << " picture of " << image->width() << " x " << image->height()
                                   << " from " << body.size() << " bytes";
    // Both of these draw fast; anything else is converted once here, not at every paint.
    if (image->format() == QImage::Format_RGB32 || image->format() == QImage::Format_ARGB32_Premultiplied)
        return std::move(*image);
    return image->convertToFormat(image->hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                           : QImage::Format_RGB32);
}

}  // namespace pictures
