#include "pictures/PictureDecoder.h"

#include "JpegStart.h"
#include "PcxDecoder.h"
#include "PictureBytes.h"
#include "pictures/PictureFormat.h"

#include <QBuffer>
#include <QImageReader>
#include <openjpeg.h>
#include <stb_image.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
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
bool bmpComplete(const PictureBytes& b)
{
    if (!b.has(0, 18))
        return false;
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
        return false;
    }
    if (std::abs(width) > maxPictureSide || std::abs(height) > maxPictureSide)
        return false;  // refused anyway, and kept out of the arithmetic below
    // Qt never starts the pixels before the end of the header.
    const qint64 pixelStart = std::max<qint64>(b.le32(10), 14 + headerSize);
    switch (compression) {
    case 0:    // BI_RGB
    case 3:    // BI_BITFIELDS
    case 6: {  // BI_ALPHABITFIELDS
        const qint64 rowBytes = (std::abs(width) * bitsPerPixel + 31) / 32 * 4;
        return b.has(pixelStart, std::abs(height) * rowBytes);
    }
    case 1:
        return bmpRleComplete(b, pixelStart, false);
    case 2:
        return bmpRleComplete(b, pixelStart, true);
    default:
        return true;  // nothing to check: Qt takes it or refuses it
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

std::optional<QImage> decodeWithQt(const QByteArray& body, const char* format)
{
    static const bool limitSet = [] {
        QImageReader::setAllocationLimit(int(maxPictureBytes / (1024 * 1024)));
        return true;
    }();
    Q_UNUSED(limitSet);

    QBuffer buffer;
    buffer.setData(body);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    reader.setDecideFormatFromContent(false);
    const QSize size = reader.size();  // from the header; not every reader tells
    if (size.isValid() && !pictureSizeAllowed(size.width(), size.height()))
        return std::nullopt;
    QImage image;
    if (!reader.read(&image))
        return std::nullopt;
    return image;
}

std::optional<QImage> decodeGif(const QByteArray& body)
{
    return gifComplete(PictureBytes(body)) ? decodeWithQt(body, "gif") : std::nullopt;
}

std::optional<QImage> decodeBmp(const QByteArray& body)
{
    return bmpComplete(PictureBytes(body)) ? decodeWithQt(body, "bmp") : std::nullopt;
}

std::optional<QImage> decodePnm(const QByteArray& body)
{
    static const char* const names[] = {"pbm", "pgm", "ppm"};  // P1/P4, P2/P5, P3/P6
    return decodeWithQt(body, names[(body[1] - '1') % 3]);
}

// The JPEG stream may start anywhere in the first 100 bytes; it is decoded
// from its SOI on.
std::optional<QImage> decodeJpeg(const QByteArray& body)
{
    const qsizetype start = jpegStart(body);
    if (start < 0)
        return std::nullopt;
    const QByteArray stream = QByteArray::fromRawData(body.constData() + start, body.size() - start);
    return jpegComplete(PictureBytes(stream)) ? decodeWithQt(stream, "jpeg") : std::nullopt;
}

// ---------------------------------------------------------------------------
// TGA through stb_image, which reads every type and both origins.

constexpr int tgaHeaderSize = 18;

// stb refuses a true-colour or grey file that carries a colour map, which TGA
// allows; such a map is never used, so the file is handed on without it.
QByteArray withoutUnusedColourMap(const QByteArray& body)
{
    const PictureBytes b(body);
    if (!b.has(0, tgaHeaderSize) || b.byte(1) != 1 || (b.byte(2) & ~8) == 1)
        return body;
    const qint64 mapBytes = qint64(b.le16(5)) * ((b.byte(7) + 7) / 8);
    const qint64 pixelStart = tgaHeaderSize + b.byte(0) + mapBytes;
    if (pixelStart > body.size())
        return QByteArray();
    QByteArray stripped = body.left(tgaHeaderSize);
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
    if (!b.has(0, tgaHeaderSize))
        return false;
    const bool colourMapped = b.byte(1) == 1;
    const bool rle = b.byte(2) & 8;
    const int pixelBits = b.byte(16);
    qint64 pos = tgaHeaderSize + b.byte(0);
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

std::optional<QImage> decodeTga(const QByteArray& original)
{
    const QByteArray body = withoutUnusedColourMap(original);
    if (body.size() > INT_MAX || !tgaComplete(PictureBytes(body)))  // stb takes an int length
        return std::nullopt;
    const auto* data = reinterpret_cast<const stbi_uc*>(body.constData());
    const int length = static_cast<int>(body.size());
    int width = 0, height = 0, channels = 0;
    if (!stbi_info_from_memory(data, length, &width, &height, &channels) || !pictureSizeAllowed(width, height))
        return std::nullopt;
    std::unique_ptr<stbi_uc, void (*)(void*)> pixels(stbi_load_from_memory(data, length, &width, &height, &channels, 4),
                                                     stbi_image_free);
    if (!pixels)
        return std::nullopt;
    QImage image(width, height, QImage::Format_RGBA8888);
    if (image.isNull())
        return std::nullopt;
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
    const auto clamp8 = [](double v) { return std::clamp(int(v + 0.5), 0, 255); };
    return qRgb(clamp8(y + 1.402 * (cr - 128)), clamp8(y - 0.344136 * (cb - 128) - 0.714136 * (cr - 128)),
                clamp8(y + 1.772 * (cb - 128)));
}

// 1 component: grey; 2: grey and alpha; 3: colour; 4: colour and alpha.
std::optional<QImage> toQImage(const opj_image_t& decoded)
{
    const int width = int(decoded.x1 - decoded.x0);
    const int height = int(decoded.y1 - decoded.y0);
    const int count = int(decoded.numcomps);
    if (count < 1 || count > 4 || decoded.color_space == OPJ_CLRSPC_CMYK || decoded.color_space == OPJ_CLRSPC_EYCC)
        return std::nullopt;
    std::vector<ComponentSampler> samplers;
    for (int i = 0; i < count; ++i) {
        const opj_image_comp_t& c = decoded.comps[i];
        if (!c.data || c.w == 0 || c.h == 0 || c.prec < 1 || c.prec > 31)
            return std::nullopt;
        samplers.emplace_back(c, width, height);
    }
    const bool colour = count >= 3;
    const bool alpha = count == 2 || count == 4;
    const bool ycc = colour && decoded.color_space == OPJ_CLRSPC_SYCC;
    QImage image(width, height, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (image.isNull())
        return std::nullopt;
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
// pass the bound, or whose tiles number over maxJpeg2000Tiles, is refused.
constexpr qint64 maxJpeg2000Tiles = 4096;

bool codestreamSizeAllowed(const PictureBytes& b, qint64 soc)
{
    if (soc < 0 || !b.has(soc, 42) || b.be16(soc) != 0xFF4F || b.be16(soc + 2) != 0xFF51)
        return false;
    const auto field = [&](int offset) { return qint64(b.be32(soc + offset)); };
    const qint64 right = field(8), bottom = field(12), left = field(16), top = field(20);
    const qint64 tileWidth = field(24), tileHeight = field(28), tileLeft = field(32), tileTop = field(36);
    const int components = b.be16(soc + 40);
    if (right <= left || bottom <= top || tileWidth == 0 || tileHeight == 0 || tileLeft > left || tileTop > top
        || components < 1 || components > 4 || !pictureSizeAllowed(right - left, bottom - top))
        return false;
    const qint64 tileColumns = (right - tileLeft + tileWidth - 1) / tileWidth;
    const qint64 tileRows = (bottom - tileTop + tileHeight - 1) / tileHeight;
    const qint64 tiles = tileColumns * tileRows;
    return (right - left) * (bottom - top) * components * 4 <= maxPictureBytes && tiles <= maxJpeg2000Tiles;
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

std::optional<QImage> decodeJpeg2000(const QByteArray& body, OPJ_CODEC_FORMAT codecFormat)
{
    const PictureBytes view(body);
    if (!codestreamSizeAllowed(view, codecFormat == OPJ_CODEC_JP2 ? jp2CodestreamStart(view) : 0))
        return std::nullopt;
    MemoryStream memory{body};
    std::unique_ptr<opj_stream_t, void (*)(opj_stream_t*)> stream(
        opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE), opj_stream_destroy);
    std::unique_ptr<opj_codec_t, void (*)(opj_codec_t*)> codec(opj_create_decompress(codecFormat), opj_destroy_codec);
    if (!stream || !codec)
        return std::nullopt;
    opj_stream_set_user_data(stream.get(), &memory, nullptr);
    opj_stream_set_user_data_length(stream.get(), OPJ_UINT64(body.size()));
    opj_stream_set_read_function(stream.get(), readMemory);
    opj_stream_set_skip_function(stream.get(), skipMemory);
    opj_stream_set_seek_function(stream.get(), seekMemory);
    opj_set_info_handler(codec.get(), ignoreOpenJpegMessage, nullptr);
    opj_set_warning_handler(codec.get(), ignoreOpenJpegMessage, nullptr);
    opj_set_error_handler(codec.get(), ignoreOpenJpegMessage, nullptr);

    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    if (!opj_setup_decoder(codec.get(), &parameters) || !opj_decoder_set_strict_mode(codec.get(), OPJ_TRUE))
        return std::nullopt;

    opj_image_t* header = nullptr;
    const bool headerRead = opj_read_header(stream.get(), codec.get(), &header);
    std::unique_ptr<opj_image_t, void (*)(opj_image_t*)> image(header, opj_image_destroy);
    if (!headerRead || !image || image->x1 <= image->x0 || image->y1 <= image->y0
        || !pictureSizeAllowed(qint64(image->x1) - image->x0, qint64(image->y1) - image->y0) || image->numcomps < 1
        || image->numcomps > 4)
        return std::nullopt;
    if (!opj_decode(codec.get(), stream.get(), image.get()) || !opj_end_decompress(codec.get(), stream.get()))
        return std::nullopt;
    return toQImage(*image);
}

// ---------------------------------------------------------------------------

std::optional<QImage> decodeAs(PictureFormat format, const QByteArray& body)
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
    return std::nullopt;
}

}  // namespace

bool pictureSizeAllowed(qint64 width, qint64 height)
{
    return width > 0 && height > 0 && width <= maxPictureSide && height <= maxPictureSide
        && width * height * 4 <= maxPictureBytes;
}

std::optional<QImage> decodePicture(const QByteArray& body)
{
    std::optional<QImage> image = decodeAs(recognisePicture(body), body);
    // Some readers cannot tell the size before decoding: check it again.
    if (!image || image->isNull() || !pictureSizeAllowed(image->width(), image->height()))
        return std::nullopt;
    // Both of these draw fast; anything else is converted once here, not at every paint.
    if (image->format() == QImage::Format_RGB32 || image->format() == QImage::Format_ARGB32_Premultiplied)
        return image;
    return image->convertToFormat(image->hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                           : QImage::Format_RGB32);
}

}  // namespace pictures
