/*
 * Decodes a PCX body into a QImage. readHeader checks the 128-byte header and picks a layout from
 * bits per pixel and plane count; the layout picks where the palette comes from and which
 * converter turns a line into pixels. PixelByteReader then hands out one scan line of every plane
 * at a time, and the converter writes it into the image. For 8-bit single-plane files, the
 * 769-byte palette at the end is cut off the pixel data before any of it is read.
 */
#include "PcxDecoder.h"

#include "PictureBytes.h"
#include "pictures/PictureDecoder.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pictures {

namespace {

constexpr int kHeaderSize = 128;
constexpr int kVgaPaletteSize = 1 + 256 * 3;  // the 0x0C marker, then 256 RGB triples

using Palette = std::array<QRgb, 256>;

// A palette of count RGB triples starting at pos.
Palette readPalette(const PictureBytes& b, qint64 pos, int count)
{
    // Entries past count stay zero. The layout bounds every index below count, so they are never
    // looked up.
    Palette palette{};
    for (int i = 0; i < count; ++i)
        palette[i] = qRgb(b.byte(pos + 3 * i), b.byte(pos + 3 * i + 1), b.byte(pos + 3 * i + 2));
    return palette;
}

enum class Layout { HeaderPalette, VgaPalette, Planar };

struct PcxHeader {
    bool rle = false;
    int bitsPerPixel = 0;  // in each plane
    int planes = 0;
    int bytesPerLine = 0;  // of each plane, padding included
    int width = 0;
    int height = 0;
    Layout layout = Layout::Planar;
};

// Header-palette layouts have at most 4 index bits in all, to fit the header's 16 entries: 1 bit
// in 4 planes gives indices 0 to 15. 8 bits in 3 or 4 planes hold RGB or RGBA directly.
std::optional<Layout> layoutOf(int bitsPerPixel, int planes)
{
    if (bitsPerPixel == 8 && planes == 1)
        return Layout::VgaPalette;
    if (bitsPerPixel == 8 && (planes == 3 || planes == 4))
        return Layout::Planar;
    if ((bitsPerPixel == 1 || bitsPerPixel == 2 || bitsPerPixel == 4) && planes >= 1 && bitsPerPixel * planes <= 4)
        return Layout::HeaderPalette;
    return std::nullopt;
}

outcome::Expected<PcxHeader, Refusal> readHeader(const PictureBytes& b)
{
    if (!b.has(0, kHeaderSize))
        return undecodable("the header ends early");
    if (b.byte(0) != 0x0A)
        return undecodable("no PCX marker");
    if (b.byte(2) > 1)
        return undecodable("encoding " + std::to_string(b.byte(2)) + " is not RLE or raw");
    PcxHeader h;
    h.rle = b.byte(2) == 1;
    h.bitsPerPixel = b.byte(3);
    h.planes = b.byte(65);
    h.bytesPerLine = b.le16(66);
    // xmax below xmin gives a width of 0 or less, which pictureSizeAllowed refuses. For example,
    // xmin 0 and xmax 639 give 640.
    h.width = b.le16(8) - b.le16(4) + 1;    // xmax - xmin + 1
    h.height = b.le16(10) - b.le16(6) + 1;  // ymax - ymin + 1
    const auto layout = layoutOf(h.bitsPerPixel, h.planes);
    if (!layout)
        return undecodable(std::to_string(h.planes) + " planes of " + std::to_string(h.bitsPerPixel)
                           + " bits are not read");
    if (!pictureSizeAllowed(h.width, h.height))
        return sizeRefused(h.width, h.height);
    h.layout = *layout;
    // For example, 641 pixels at 1 bit need (641 + 7) / 8 = 81 bytes. Checking this keeps every
    // converter within its plane's bytesPerLine.
    const qint64 bytesNeeded = (qint64(h.width) * h.bitsPerPixel + 7) / 8;
    if (h.bytesPerLine < bytesNeeded)
        return undecodable("a line holds fewer bytes than its pixels need");
    return h;
}

Palette headerPalette(const PictureBytes& b, const PcxHeader& h)
{
    if (h.bitsPerPixel == 1 && h.planes == 1) {
        // Monochrome files often leave the header palette zeroed.
        Palette palette{};
        palette[0] = qRgb(0, 0, 0);
        palette[1] = qRgb(255, 255, 255);
        return palette;
    }
    return readPalette(b, 16, 16);
}

// Hands out the decoded pixel bytes in order. A run may carry on from one
// scan line into the next, as some writers produce.
class PixelByteReader {
public:
    // Reading starts right after the header and stops at end, which excludes a trailing VGA
    // palette.
    PixelByteReader(const PictureBytes& b, qint64 end, bool rle) : data(b.data()), pos(kHeaderSize), end(end), rle(rle)
    {}

    bool read(std::uint8_t* out, int count)
    {
        int done = 0;
        while (done < count) {
            // A run left over from the last call is served first, which is how a run carries on
            // into the next scan line.
            if (runLeft > 0) {
                const int n = std::min(runLeft, count - done);
                std::fill(out + done, out + done + n, runValue);
                runLeft -= n;
                done += n;
                continue;
            }
            if (pos >= end)
                return false;
            const std::uint8_t b = data[pos++];
            // A byte is a literal in raw files, or when its top two bits are not both set.
            // Otherwise its low 6 bits are a count from 0 to 63, and a count of 0 yields no bytes.
            if (!rle || (b & 0xC0) != 0xC0) {
                out[done++] = b;
                continue;
            }
            if (pos >= end)
                return false;
            runLeft = b & 0x3F;
            runValue = data[pos++];
        }
        return true;
    }

private:
    const std::uint8_t* data;
    qint64 pos;
    qint64 end;
    bool rle;
    int runLeft = 0;
    std::uint8_t runValue = 0;
};

// One scan line: the planes one after the other, each bytesPerLine long.
void convertIndexedLine(const std::uint8_t* line, const PcxHeader& h, const Palette& palette, QRgb* out)
{
    const int bits = h.bitsPerPixel;
    const int mask = (1 << bits) - 1;
    for (int x = 0; x < h.width; ++x) {
        const int bitOffset = x * bits;
        // For example, 2 bits at x = 5 gives bitOffset 10, so the pixel comes from byte 1 with
        // shift 4. Plane p supplies index bits p * bits and up.
        const int shift = 8 - bits - bitOffset % 8;
        int index = 0;
        for (int p = 0; p < h.planes; ++p)
            index |= ((line[p * h.bytesPerLine + bitOffset / 8] >> shift) & mask) << (p * bits);
        out[x] = palette[index];
    }
}

void convertVgaLine(const std::uint8_t* line, const PcxHeader& h, const Palette& palette, QRgb* out)
{
    for (int x = 0; x < h.width; ++x)
        out[x] = palette[line[x]];
}

void convertPlanarLine(const std::uint8_t* line, const PcxHeader& h, const Palette&, QRgb* out)
{
    const std::uint8_t* red = line;
    const std::uint8_t* green = line + h.bytesPerLine;
    const std::uint8_t* blue = line + 2 * h.bytesPerLine;
    // A fourth plane is alpha; without one, every pixel is opaque.
    const std::uint8_t* alpha = h.planes == 4 ? line + 3 * h.bytesPerLine : nullptr;
    for (int x = 0; x < h.width; ++x)
        out[x] = qRgba(red[x], green[x], blue[x], alpha ? alpha[x] : 255);
}

}  // namespace

Decoded decodePcx(const QByteArray& body)
{
    const PictureBytes b(body);
    auto header = readHeader(b);
    if (!header)
        return outcome::Unexpected(std::move(header).error());
    const PcxHeader& h = *header;

    qint64 dataEnd = b.size();
    Palette palette{};
    // The planar converter is the default, and it leaves the palette at zero.
    auto convertLine = convertPlanarLine;
    if (h.layout == Layout::VgaPalette) {
        // If the body is too short to hold both the header and the palette, dataEnd falls below
        // kHeaderSize and the picture is refused.
        dataEnd -= kVgaPaletteSize;
        if (dataEnd < kHeaderSize || b.byte(dataEnd) != 0x0C)
            return undecodable("no 256-colour palette at the end");
        palette = readPalette(b, dataEnd + 1, 256);
        convertLine = convertVgaLine;
    } else if (h.layout == Layout::HeaderPalette) {
        palette = headerPalette(b, h);
        convertLine = convertIndexedLine;
    }

    // Only 4-plane pictures carry alpha. The header-palette converter copies palette entries, and
    // those are always opaque here.
    QImage image(h.width, h.height, h.planes == 4 ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (image.isNull())
        return noMemoryForPixels();
    // The buffer is sized from bytesPerLine, so each line's padding is consumed too and the next
    // line starts in the right place.
    std::vector<std::uint8_t> line(std::size_t(h.planes) * h.bytesPerLine);
    PixelByteReader reader(b, dataEnd, h.rle);
    for (int y = 0; y < h.height; ++y) {
        if (!reader.read(line.data(), static_cast<int>(line.size())))
            return undecodable("the pixel data ends early");
        // Both image formats hold 32 bits per pixel, so a scan line is an array of QRgb.
        convertLine(line.data(), h, palette, reinterpret_cast<QRgb*>(image.scanLine(y)));
    }
    return image;
}

}  // namespace pictures
