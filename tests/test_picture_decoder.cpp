// Decoding of each format from samples the tests make themselves (Qt's writers
// where Qt writes the format, small builders below where it does not) or from
// the tiny fixtures in tests/data (see its README): each sample decodes to the
// right size and pixels, a truncated one is refused, and so is one over the
// size bounds.
#include "platform/PcxDecoder.h"
#include "platform/PictureDecoder.h"
#include "platform/PictureFormat.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <gtest/gtest.h>

#include "support/PcxRle.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

using platform::decodePicture;
using platform::PictureFormat;

namespace {

// ---------------------------------------------------------------------------
// The sample picture, 16 x 12: red on the left, blue on the right, a yellow
// 4 x 4 block in the bottom-right corner (so a flipped picture shows).

constexpr int sampleWidth = 16;
constexpr int sampleHeight = 12;
const QRgb red = qRgb(255, 0, 0);
const QRgb blue = qRgb(0, 0, 255);
const QRgb yellow = qRgb(255, 255, 0);
const QRgb black = qRgb(0, 0, 0);
const QRgb white = qRgb(255, 255, 255);

// The yellow block covers x 12 to 15 and y 8 to 11, the bottom-right 4 x 4 of the 16 x 12 sample.
bool inCornerBlock(int x, int y) { return x >= 12 && y >= 8; }
// Pixel (3, 2) is red, (9, 2) blue and (13, 10) yellow; the block test comes first, so it wins
// over the left-right split.
QRgb samplePixel(int x, int y) { return inCornerBlock(x, y) ? yellow : x < 8 ? red : blue; }
// The one-bit variant makes the left half and the block black and the rest white, so the block
// only shows against the white right half.
QRgb monoSamplePixel(int x, int y) { return inCornerBlock(x, y) || x < 8 ? black : white; }
// Grey levels 200, 30 and 255 take the place of red, blue and yellow, keeping the same three
// areas.
int greySampleLevel(int x, int y) { return inCornerBlock(x, y) ? 255 : x < 8 ? 200 : 30; }
QRgb greySamplePixel(int x, int y) { return qRgb(greySampleLevel(x, y), greySampleLevel(x, y), greySampleLevel(x, y)); }

QImage sampleImage()
{
    QImage image(sampleWidth, sampleHeight, QImage::Format_RGB32);
    for (int y = 0; y < sampleHeight; ++y)
        for (int x = 0; x < sampleWidth; ++x)
            image.setPixel(x, y, samplePixel(x, y));
    return image;
}

QImage monoSampleImage()
{
    QImage image(sampleWidth, sampleHeight, QImage::Format_Mono);
    // Index 0 is black and 1 white, so the loop writes 0 for every black pixel.
    image.setColorTable({black, white});
    for (int y = 0; y < sampleHeight; ++y)
        for (int x = 0; x < sampleWidth; ++x)
            image.setPixel(x, y, monoSamplePixel(x, y) == black ? 0 : 1);
    return image;
}

QImage greySampleImage()
{
    QImage image(sampleWidth, sampleHeight, QImage::Format_Grayscale8);
    for (int y = 0; y < sampleHeight; ++y)
        for (int x = 0; x < sampleWidth; ++x)
            image.scanLine(y)[x] = uchar(greySampleLevel(x, y));
    return image;
}

// ---------------------------------------------------------------------------
// Byte helpers for the builders.

void putLe16(QByteArray& out, int v) { out.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF)); }
// Low 16 bits first, each half itself low byte first: 0x12345678 comes out as 78 56 34 12.
void putLe32(QByteArray& out, quint32 v) { putLe16(out, int(v & 0xFFFF)), putLe16(out, int(v >> 16)); }
void putBe16(QByteArray& out, int v) { out.append(char((v >> 8) & 0xFF)).append(char(v & 0xFF)); }
// The big-endian counterpart: 0x12345678 comes out as 12 34 56 78.
void putBe32(QByteArray& out, quint32 v) { putBe16(out, int(v >> 16)), putBe16(out, int(v & 0xFFFF)); }
void putRgb(QByteArray& out, QRgb c) { out.append(char(qRed(c))).append(char(qGreen(c))).append(char(qBlue(c))); }

QByteArray encodeWithQt(const QImage& image, const char* format, bool progressive = false)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    // Quality 100 keeps JPEG loss as small as the writer allows; the progressive flag selects
    // progressive JPEG scans.
    writer.setQuality(100);
    writer.setProgressiveScanWrite(progressive);
    // A failed write is reported here, but the buffer is still returned, so the caller's own
    // checks on it fail as well.
    EXPECT_TRUE(writer.write(image)) << format << ": " << writer.errorString().toStdString();
    return out;
}

QByteArray readFixture(const char* name)
{
    // BROVANTA_TEST_DATA is pasted next to the "/" literal, so it has to be a string literal given
    // at build time.
    QFile file(QStringLiteral(BROVANTA_TEST_DATA "/") + QLatin1String(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

// A palette that gives each sample colour its own index.
int sampleIndex(int x, int y) { return inCornerBlock(x, y) ? 2 : x < 8 ? 0 : 1; }
// Four entries although the sample uses three: the GIF header declares a four-colour table, and
// the BMP and TGA builders write all four.
const std::vector<QRgb> samplePalette = {red, blue, yellow, black};

// GIF: 8-bit LZW codes written without compression (a clear code every 100
// codes keeps the code width at 9 bits), which every decoder reads.
QByteArray makeGif(int width, int height, const std::function<int(int, int)>& index)
{
    QByteArray gif("GIF89a");
    putLe16(gif, width);
    putLe16(gif, height);
    gif.append(char(0xF1)).append('\0').append('\0'); // global table of 4 colours
    for (QRgb c : samplePalette)
        putRgb(gif, c);
    // Image descriptor: left and top at 0, the same size as the logical screen.
    gif.append(char(0x2C));
    putLe16(gif, 0);
    putLe16(gif, 0);
    putLe16(gif, width);
    putLe16(gif, height);
    gif.append('\0').append(char(8)); // no local table; LZW minimum code size 8

    QByteArray lzw;
    // Codes are packed least significant bit first: bits holds the pending bits and bitCount how
    // many there are.
    quint32 bits = 0;
    int bitCount = 0;
    const auto putCode = [&](int code) {
        bits |= quint32(code) << bitCount;
        // Each code is 9 bits, and a byte goes out as soon as 8 bits are pending. Trace: clear
        // code 256 on an empty buffer emits 0x00 and leaves 1 bit; a following code 0 emits 0x01
        // and leaves 2 bits.
        for (bitCount += 9; bitCount >= 8; bitCount -= 8, bits >>= 8)
            lzw.append(char(bits & 0xFF));
    };
    // Starting at 100 makes the very first code a clear code. After each clear, 100 pixel codes
    // follow, so the decoder's table grows by at most 99 entries past its 258 initial ones and
    // 9-bit codes stay valid.
    int sinceClear = 100;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (sinceClear++ == 100) {
                putCode(256);
                sinceClear = 1;
            }
            putCode(index(x, y));
        }
    }
    // End-of-information code; any leftover bits are then flushed as a final partial byte.
    putCode(257);
    if (bitCount > 0)
        lzw.append(char(bits & 0xFF));
    // The code stream goes out in sub-blocks of at most 255 bytes, each preceded by its length. A
    // zero-length block ends the stream and 0x3B ends the file.
    for (int pos = 0; pos < lzw.size(); pos += 255) {
        const QByteArray block = lzw.mid(pos, 255);
        gif.append(char(block.size())).append(block);
    }
    gif.append('\0').append(char(0x3B));
    return gif;
}

// TIFF, big-endian, with the directory before the pixels: 8-bit RGB, one strip.
QByteArray makeBigEndianTiff()
{
    const int entries = 9;
    // The 8-byte header, the 2-byte entry count, nine 12-byte entries and the 4-byte
    // next-directory offset make 8 + 2 + 108 + 4 = 122. The three bits-per-sample values go there.
    const quint32 bitsOffset = 8 + 2 + entries * 12 + 4;
    // Those three 16-bit values take 6 bytes, so pixels start at 128 and run 16 x 12 x 3 = 576
    // bytes.
    const quint32 pixelOffset = bitsOffset + 6;
    const quint32 pixelBytes = sampleWidth * sampleHeight * 3;
    QByteArray tiff("MM");
    putBe16(tiff, 42);
    // The first directory starts right after the 8-byte header.
    putBe32(tiff, 8);
    putBe16(tiff, entries);
    // A SHORT entry: type 3, count 1, and the value in the first two bytes of the 4-byte field as
    // big-endian order places it, followed by two zero bytes.
    const auto shortEntry = [&](int tag, int value) {
        putBe16(tiff, tag), putBe16(tiff, 3), putBe32(tiff, 1), putBe16(tiff, value), putBe16(tiff, 0);
    };
    const auto longEntry = [&](int tag, int type, quint32 count, quint32 value) {
        putBe16(tiff, tag), putBe16(tiff, type), putBe32(tiff, count), putBe32(tiff, value);
    };
    shortEntry(256, sampleWidth);
    shortEntry(257, sampleHeight);
    // Three SHORTs need 6 bytes, more than the 4-byte field holds, so this entry gives the offset
    // of the values written after the directory.
    longEntry(258, 3, 3, bitsOffset); // 8, 8, 8
    shortEntry(259, 1);               // no compression
    shortEntry(262, 2);               // RGB
    longEntry(273, 4, 1, pixelOffset);
    // Three samples a pixel, and one strip whose row count equals the height, so a single offset
    // and byte count cover all pixels.
    shortEntry(277, 3);
    shortEntry(278, sampleHeight);
    longEntry(279, 4, 1, pixelBytes);
    // No further directory follows.
    putBe32(tiff, 0);
    putBe16(tiff, 8), putBe16(tiff, 8), putBe16(tiff, 8);
    for (int y = 0; y < sampleHeight; ++y)
        for (int x = 0; x < sampleWidth; ++x)
            putRgb(tiff, samplePixel(x, y));
    return tiff;
}

// BMP with RLE8 pixels, bottom row first, each row as runs of equal colour.
QByteArray makeRle8Bmp()
{
    QByteArray pixels;
    // A positive height in the header means bottom-up rows, so the last row is encoded first.
    for (int y = sampleHeight - 1; y >= 0; --y) {
        for (int x = 0; x < sampleWidth;) {
            // Measures the run of equal indices. Row 8 gives 8 of index 0, 4 of index 1 and 4 of
            // index 2, written 08 00 04 01 04 02, then 00 00.
            int run = 1;
            while (x + run < sampleWidth && sampleIndex(x + run, y) == sampleIndex(x, y))
                ++run;
            pixels.append(char(run)).append(char(sampleIndex(x, y)));
            x += run;
        }
        pixels.append('\0').append('\0'); // end of line
    }
    pixels.append('\0').append(char(1)); // end of bitmap
    // File header 14 bytes, info header 40, then four 4-byte palette entries: pixels start at byte
    // 70.
    const quint32 pixelOffset = 14 + 40 + 4 * 4;
    QByteArray bmp("BM");
    putLe32(bmp, pixelOffset + quint32(pixels.size()));
    putLe32(bmp, 0);
    putLe32(bmp, pixelOffset);
    putLe32(bmp, 40);
    putLe32(bmp, sampleWidth);
    putLe32(bmp, sampleHeight);
    putLe16(bmp, 1);
    putLe16(bmp, 8);
    putLe32(bmp, 1); // BI_RLE8
    putLe32(bmp, quint32(pixels.size()));
    putLe32(bmp, 2835), putLe32(bmp, 2835);
    putLe32(bmp, 4), putLe32(bmp, 0); // 4 colours used
    for (QRgb c : samplePalette)
        bmp.append(char(qBlue(c))).append(char(qGreen(c))).append(char(qRed(c))).append('\0');
    return bmp + pixels;
}

QByteArray makeCursor()
{
    QByteArray cur = encodeWithQt(sampleImage(), "ico");
    // Byte 2 holds the directory type, 1 for an icon and 2 for a cursor. Only this and the hot
    // spot change; the image data stays as Qt wrote it.
    cur[2] = 2;               // a cursor directory
    // The first directory entry starts at byte 6. Its bytes 4 to 7, planes and bit count in an
    // icon, hold the hot spot (3, 5) in a cursor.
    cur[6 + 4] = 3, cur[6 + 5] = 0; // hot spot x
    cur[6 + 6] = 5, cur[6 + 7] = 0; // hot spot y
    return cur;
}

// ---------------------------------------------------------------------------
// TGA.

struct TgaSpec {
    int imageType;     // 1, 2, 3, 9, 10, 11
    int pixelBits;     // 8, 15, 16, 24, 32
    bool topOrigin;    // else rows bottom first
    bool rightToLeft = false;
    int alphaBits = 0; // in the descriptor
    bool unusedColourMap = false; // a colour map on a true-colour picture
};

QByteArray tgaPixel(const TgaSpec& spec, int x, int y)
{
    QByteArray px;
    const QRgb c = samplePixel(x, y);
    // Clearing bit 3 maps the run-length types 9, 10 and 11 onto 1, 2 and 3, whose pixel bytes are
    // the same.
    switch (spec.imageType & ~8) {
    case 1:
        px.append(char(sampleIndex(x, y)));
        break;
    case 3:
        px.append(char(greySampleLevel(x, y)));
        // Grey at 16 bits carries an opaque alpha byte after the level.
        if (spec.pixelBits == 16)
            px.append(char(255));
        break;
    default:
        // Five bits a channel, red highest: pure red packs to 31 << 10 = 0x7C00 and blue to
        // 0x001F, and the low three bits of each channel are lost.
        if (spec.pixelBits == 16 || spec.pixelBits == 15)
            putLe16(px, (qRed(c) >> 3) << 10 | (qGreen(c) >> 3) << 5 | qBlue(c) >> 3);
        else
            px.append(char(qBlue(c))).append(char(qGreen(c))).append(char(qRed(c)));
        // The 32-bit form adds an alpha byte: 0x80 for the top-left pixel and opaque elsewhere.
        // Whether the descriptor's alpha bits are honoured therefore shows at (0, 0).
        if (spec.pixelBits == 32)
            px.append(char(x == 0 && y == 0 ? 0x80 : 0xFF));
    }
    return px;
}

// Runs of equal pixels become run packets, anything else raw packets.
QByteArray tgaRle(const std::vector<QByteArray>& pixels)
{
    QByteArray out;
    for (std::size_t i = 0; i < pixels.size();) {
        std::size_t run = 1;
        // A run packet covers at most 128 pixels, since its count is stored as count minus one in
        // 7 bits.
        while (i + run < pixels.size() && run < 128 && pixels[i + run] == pixels[i])
            ++run;
        if (run > 1) {
            // 0x80 marks a run packet; three equal pixels A are written as 0x82 A.
            out.append(char(0x80 | (run - 1))).append(pixels[i]);
            i += run;
            continue;
        }
        std::size_t raw = 1;
        // A raw packet grows while the next pixel differs from the one after it, or is the last
        // pixel, so an equal pair is left to start a run packet. For A B C C this writes 0x01 A B,
        // then 0x81 C.
        while (i + raw < pixels.size() && raw < 128
               && (i + raw + 1 >= pixels.size() || pixels[i + raw] != pixels[i + raw + 1]))
            ++raw;
        out.append(char(raw - 1));
        for (std::size_t k = 0; k < raw; ++k)
            out.append(pixels[i + k]);
        i += raw;
    }
    return out;
}

QByteArray makeTga(const TgaSpec& spec)
{
    // Types 1 and 9 are colour-mapped. A map is also written for a true-colour picture when
    // unusedColourMap asks for one.
    const bool colourMapped = (spec.imageType & ~8) == 1;
    const bool withMap = colourMapped || spec.unusedColourMap;
    QByteArray tga;
    // Header fields in order: ID length, map type, image type, the map's first index and length,
    // entry size, x and y origin, width, height, pixel depth and descriptor, 18 bytes in all.
    tga.append(char(3)).append(char(withMap ? 1 : 0)).append(char(spec.imageType)); // 3-byte image ID
    putLe16(tga, 0);
    putLe16(tga, withMap ? int(samplePalette.size()) : 0);
    tga.append(char(withMap ? 24 : 0));
    putLe16(tga, 0), putLe16(tga, 0);
    putLe16(tga, sampleWidth), putLe16(tga, sampleHeight);
    tga.append(char(spec.pixelBits));
    // Descriptor bit 5 puts the first row at the top and bit 4 the first pixel at the right; the
    // low bits give the alpha bit count.
    tga.append(char((spec.topOrigin ? 0x20 : 0) | (spec.rightToLeft ? 0x10 : 0) | spec.alphaBits));
    // The three ID bytes announced by the header's first byte, which a decoder has to skip.
    tga.append("ID!");
    if (withMap) {
        for (QRgb c : samplePalette)
            tga.append(char(spec.unusedColourMap ? 0x11 : qBlue(c))).append(char(qGreen(c))).append(char(qRed(c)));
    }
    std::vector<QByteArray> pixels;
    for (int row = 0; row < sampleHeight; ++row) {
        // Pixels are listed in file order, so with a bottom-left origin the first row written is y
        // = 11.
        const int y = spec.topOrigin ? row : sampleHeight - 1 - row;
        for (int col = 0; col < sampleWidth; ++col)
            pixels.push_back(tgaPixel(spec, spec.rightToLeft ? sampleWidth - 1 - col : col, y));
    }
    // Bit 3 of the type marks run-length coding.
    if (spec.imageType & 8)
        return tga + tgaRle(pixels);
    for (const QByteArray& px : pixels)
        tga += px;
    return tga;
}

// ---------------------------------------------------------------------------
// PCX.

struct PcxSpec {
    int bitsPerPixel;
    int planes;
    int width;
    int height;
    bool rle = true;
    int extraLinePadding = 0;   // beyond the even length writers use
    bool runsAcrossLines = false;
};

// The colour of pixel (x, y) in a PCX sample; indexed layouts take it from
// pcxPalette, the others are true colour (with alpha in a fourth plane).
int pcxIndex(int x, int y, int colours) { return (x + 3 * y) % colours; }
// Palette colours depend only on the index, and masking keeps each channel within 0 to 255: index
// 9 gives (77, 91, 138).
QRgb pcxPaletteColour(int i) { return qRgb((i * 37) & 0xFF, (i * 91 + 40) & 0xFF, (255 - i * 13) & 0xFF); }
// True-colour pixels vary with x and y in every channel, alpha included, so a swapped plane or row
// shows. The values stay in range for the small sizes used here.
QRgb pcxTrueColour(int x, int y) { return qRgba(x * 20, y * 30, 255 - x * 10, 255 - y * 5); }

// Eight bits in three or four planes is read as RGB or RGBA; every other layout is indexed.
bool pcxIsTrueColour(const PcxSpec& s) { return s.bitsPerPixel == 8 && s.planes >= 3; }
// Palette size from one pixel's bits across all planes: 1 bit in 4 planes gives 16 colours, 8 bits
// in 1 plane gives 256.
int pcxColours(const PcxSpec& s) { return 1 << (s.bitsPerPixel * s.planes); }

QRgb pcxExpected(const PcxSpec& s, int x, int y)
{
    if (pcxIsTrueColour(s)) {
        const QRgb c = pcxTrueColour(x, y);
        // Three planes carry no alpha, so the expected pixel is forced opaque.
        return s.planes == 4 ? c : (c | 0xFF000000);
    }
    const int i = pcxIndex(x, y, pcxColours(s));
    // Monochrome pictures are expected in black and white, not in the header palette's colours.
    if (s.bitsPerPixel == 1 && s.planes == 1)
        return i ? white : black;
    return pcxPaletteColour(i);
}

QByteArray pcxScanLine(const PcxSpec& s, int bytesPerLine, int y)
{
    // A line holds the planes one after another, each bytesPerLine long; padding bytes stay zero.
    QByteArray line(s.planes * bytesPerLine, '\0');
    for (int x = 0; x < s.width; ++x) {
        if (pcxIsTrueColour(s)) {
            const QRgb c = pcxTrueColour(x, y);
            const int channels[] = {qRed(c), qGreen(c), qBlue(c), qAlpha(c)};
            for (int p = 0; p < s.planes; ++p)
                line[p * bytesPerLine + x] = char(channels[p]);
            continue;
        }
        const int index = pcxIndex(x, y, pcxColours(s));
        const int mask = (1 << s.bitsPerPixel) - 1;
        // Bits are packed most significant first. With 2 bits a pixel, x = 3 starts at bit 6 of
        // byte 0 and is shifted by 8 - 2 - 6 = 0 into the lowest two bits.
        const int bit = x * s.bitsPerPixel;
        for (int p = 0; p < s.planes; ++p) {
            // Plane p gets the p-th group of the index's bits: in the four-plane layout, index 5
            // sets the bit in planes 0 and 2.
            const int value = (index >> (p * s.bitsPerPixel)) & mask;
            char& byte = line[p * bytesPerLine + bit / 8];
            byte = char(byte | value << (8 - s.bitsPerPixel - bit % 8));
        }
    }
    return line;
}

QByteArray makePcx(const PcxSpec& s)
{
    // Bytes for one plane of a line, rounded up to an even count, plus any extra. 13 pixels at 1
    // bit need 2 bytes, 5 at 8 bits 6, and 21 at 8 bits 22.
    const int bytesPerLine = ((s.width * s.bitsPerPixel + 7) / 8 + 1) / 2 * 2 + s.extraLinePadding;
    QByteArray pcx(128, '\0');
    // Manufacturer 0x0A, version 5, the encoding flag (1 for run-length) and bits per pixel.
    pcx[0] = 0x0A;
    pcx[1] = 5;
    pcx[2] = char(s.rle ? 1 : 0);
    pcx[3] = char(s.bitsPerPixel);
    QByteArray window;
    // Window bounds are inclusive: xmin 10 and ymin 20, so xmax = 10 + width - 1. The expected
    // size then holds only if it is taken from the difference.
    putLe16(window, 10), putLe16(window, 20), putLe16(window, 10 + s.width - 1), putLe16(window, 20 + s.height - 1);
    pcx.replace(4, 8, window);
    // The 16-colour header palette at bytes 16 to 63. The indexed cases with 16 or fewer colours,
    // monochrome aside, expect these entries.
    for (int i = 0; i < 16; ++i) {
        const QRgb c = pcxPaletteColour(i);
        pcx[16 + 3 * i] = char(qRed(c)), pcx[17 + 3 * i] = char(qGreen(c)), pcx[18 + 3 * i] = char(qBlue(c));
    }
    // Planes at byte 65, bytes per line at 66 and 67 little-endian, palette type at 68.
    pcx[65] = char(s.planes);
    pcx[66] = char(bytesPerLine & 0xFF), pcx[67] = char(bytesPerLine >> 8);
    pcx[68] = 1;

    QByteArray all;
    for (int y = 0; y < s.height; ++y) {
        const QByteArray line = pcxScanLine(s, bytesPerLine, y);
        // Normally each line is compressed alone. With runsAcrossLines the whole body is
        // compressed at once, so a run may span a line end.
        all += s.rle && !s.runsAcrossLines ? testing_support::pcxRle(line) : line;
    }
    pcx += s.rle && s.runsAcrossLines ? testing_support::pcxRle(all) : all;
    // Only 8-bit single-plane pictures get the trailing 0x0C marker and a 256-entry, 768-byte
    // palette.
    if (s.bitsPerPixel == 8 && s.planes == 1) {
        pcx.append(char(0x0C));
        for (int i = 0; i < 256; ++i)
            putRgb(pcx, pcxPaletteColour(i));
    }
    return pcx;
}

// ---------------------------------------------------------------------------
// The decoding table.

struct DecodeCase {
    std::string name;
    std::function<QByteArray()> make;
    PictureFormat format;
    int width;
    int height;
    std::function<QRgb(int, int)> expected;
    int tolerance = 0; // per channel; lossy formats are only checked inside flat areas
};

// Lossy cases compare only x 0 to 4, 11 and 14 to 15, in rows 0 to 5 and 10 to 11, and not (11,
// 10) or (11, 11), which border the yellow block.
bool insideFlatArea(int x, int y)
{
    // Away from the colour edges, where lossy coding smears.
    return (x < 5 || (x > 10 && x < 12) || x > 13) && (y < 6 || y > 9) && !(x > 10 && y > 9 && x < 12);
}

DecodeCase tgaCase(const std::string& name, TgaSpec spec)
{
    DecodeCase c{name, [spec] { return makeTga(spec); }, PictureFormat::Tga, sampleWidth, sampleHeight, samplePixel};
    // Grey types expect the grey sample. A 32-bit picture whose descriptor declares 8 alpha bits
    // expects the 0x80 alpha at (0, 0), premultiplied; with no alpha bits declared, that byte is
    // expected to be ignored.
    if ((spec.imageType & ~8) == 3)
        c.expected = greySamplePixel;
    else if (spec.pixelBits == 32 && spec.alphaBits == 8)
        c.expected = [](int x, int y) { // one half-transparent pixel, premultiplied
            return x == 0 && y == 0 ? qPremultiply(qRgba(255, 0, 0, 0x80)) : samplePixel(x, y);
        };
    return c;
}

DecodeCase pcxCase(const std::string& name, PcxSpec spec)
{
    // Decoded pictures come premultiplied, so the expected colour is premultiplied too; opaque
    // pixels are unchanged by it.
    return {name, [spec] { return makePcx(spec); }, PictureFormat::Pcx, spec.width, spec.height,
            [spec](int x, int y) { return qPremultiply(pcxExpected(spec, x, y)); }};
}

// The JPEG 2000 fixtures are 8 x 6: red left of x = 4, blue to the right, one yellow pixel at (7,
// 5).
QRgb jpeg2000Pixel(int x, int y) { return x == 7 && y == 5 ? yellow : x < 4 ? red : blue; }
QRgb jpeg2000Grey(int x, int y)
{
    const int v = x == 7 && y == 5 ? 255 : x < 4 ? 200 : 30;
    return qRgb(v, v, v);
}

QByteArray asSycc(QByteArray jp2)
{
    // indexOf finds the box type, and the content follows it. The method is at +4, precedence at
    // +5, approximation at +6, then the 4-byte big-endian enumerated space at +7 to +10, whose low
    // byte is patched.
    const int colr = jp2.indexOf("colr");
    jp2[colr + 10] = 18; // enumerated colour space: sYCC instead of sRGB
    return jp2;
}

// The RGB fixture read as sYCC: Y = R, Cb = G, Cr = B.
QRgb jpeg2000PixelAsYcc(int x, int y)
{
    // Worked for red: Y 255 with Cb and Cr 0, that is -128 once centred, gives R = 255 - 1.402 x
    // 128 ≈ 76, G clamped at 255, and B = 255 - 1.772 x 128 ≈ 28. The case allows 1 per channel.
    const QRgb rgb = jpeg2000Pixel(x, y);
    return rgb == red ? qRgb(76, 255, 28)     // Y 255, Cb 0, Cr 0
         : rgb == blue ? qRgb(178, 0, 0)      // Y 0, Cb 0, Cr 255
                       : qRgb(76, 255, 255);  // Y 255, Cb 255, Cr 0
}

std::vector<DecodeCase> decodeCases()
{
    // Returns a maker that encodes one of the sample images with Qt only when the case runs.
    const auto qt = [](const char* format, QImage (*image)(), bool progressive = false) {
        return [=] { return encodeWithQt(image(), format, progressive); };
    };
    // Each case gives its maker, the format recognisePicture must report, the size and the
    // expected pixel. The JPEG cases allow 24 per channel on the pixels they check, and one JPEG
    // sits behind 60 bytes of junk.
    std::vector<DecodeCase> cases = {
        {"gif", [] { return makeGif(sampleWidth, sampleHeight, sampleIndex); }, PictureFormat::Gif, sampleWidth,
         sampleHeight, samplePixel},
        {"bmp 24-bit", qt("bmp", sampleImage), PictureFormat::Bmp, sampleWidth, sampleHeight, samplePixel},
        {"bmp rle8", makeRle8Bmp, PictureFormat::Bmp, sampleWidth, sampleHeight, samplePixel},
        {"tiff little-endian", qt("tiff", sampleImage), PictureFormat::Tiff, sampleWidth, sampleHeight, samplePixel},
        {"tiff big-endian", makeBigEndianTiff, PictureFormat::Tiff, sampleWidth, sampleHeight, samplePixel},
        {"png", qt("png", sampleImage), PictureFormat::Png, sampleWidth, sampleHeight, samplePixel},
        {"ico", qt("ico", sampleImage), PictureFormat::Ico, sampleWidth, sampleHeight, samplePixel},
        {"cur", makeCursor, PictureFormat::Cur, sampleWidth, sampleHeight, samplePixel},
        {"pbm binary", qt("pbm", monoSampleImage), PictureFormat::Pnm, sampleWidth, sampleHeight, monoSamplePixel},
        {"pgm binary", qt("pgm", greySampleImage), PictureFormat::Pnm, sampleWidth, sampleHeight, greySamplePixel},
        {"ppm binary", qt("ppm", sampleImage), PictureFormat::Pnm, sampleWidth, sampleHeight, samplePixel},
        {"pbm ascii", [] { return QByteArray("P1\n# corner\n3 2\n1 0 0\n0 0 1\n"); }, PictureFormat::Pnm, 3, 2,
         [](int x, int y) { return (x == 0 && y == 0) || (x == 2 && y == 1) ? black : white; }},
        {"pgm ascii", [] { return QByteArray("P2 3 2 100\n100 40 0\n0 0 100\n"); }, PictureFormat::Pnm, 3, 2,
         [](int x, int y) {
             const int v = y == 0 ? (x == 0 ? 255 : x == 1 ? 102 : 0) : (x == 2 ? 255 : 0);
             return qRgb(v, v, v);
         }},
        {"ppm ascii", [] { return QByteArray("P3\n2 1\n255\n255 0 0  0 0 255\n"); }, PictureFormat::Pnm, 2, 1,
         [](int x, int) { return x == 0 ? red : blue; }},
        {"jpeg baseline", qt("jpeg", sampleImage), PictureFormat::Jpeg, sampleWidth, sampleHeight, samplePixel, 24},
        {"jpeg progressive", qt("jpeg", sampleImage, true), PictureFormat::Jpeg, sampleWidth, sampleHeight,
         samplePixel, 24},
        {"jpeg after 60 bytes", [] { return QByteArray(60, 'x') + encodeWithQt(sampleImage(), "jpeg"); },
         PictureFormat::Jpeg, sampleWidth, sampleHeight, samplePixel, 24},
        {"jp2 rgb 8-bit", [] { return readFixture("rgb8.jp2"); }, PictureFormat::Jp2, 8, 6, jpeg2000Pixel},
        {"jp2 grey 16-bit", [] { return readFixture("grey16.jp2"); }, PictureFormat::Jp2, 8, 6, jpeg2000Grey},
        {"jp2 sycc", [] { return asSycc(readFixture("rgb8.jp2")); }, PictureFormat::Jp2, 8, 6, jpeg2000PixelAsYcc, 1},
        {"j2k rgb 8-bit", [] { return readFixture("rgb8.j2k"); }, PictureFormat::J2k, 8, 6, jpeg2000Pixel},
        {"j2k grey 16-bit", [] { return readFixture("grey16.j2k"); }, PictureFormat::J2k, 8, 6, jpeg2000Grey},
        tgaCase("tga 2 24-bit with unused colour map", {2, 24, true, false, 0, true}),
        tgaCase("tga 2 16-bit", {2, 16, false}),
        tgaCase("tga 2 15-bit rle", {10, 15, true}),
        tgaCase("tga 2 32-bit with alpha", {2, 32, true, false, 8}),
        tgaCase("tga 2 32-bit without alpha bits", {2, 32, false, false, 0}),
        tgaCase("tga 10 32-bit right to left", {10, 32, false, true, 8}),
        tgaCase("tga 3 16-bit grey and alpha", {3, 16, true, false, 8}),
        pcxCase("pcx 1-bit odd width", {1, 1, 13, 5}),
        pcxCase("pcx 2-bit", {2, 1, 7, 3}),
        pcxCase("pcx 4-bit ega planes", {1, 4, 11, 4}),
        pcxCase("pcx 4-bit packed", {4, 1, 5, 3}),
        pcxCase("pcx 3-bit planes", {1, 3, 9, 2}),
        pcxCase("pcx 8-bit vga palette", {8, 1, 21, 6}),
        pcxCase("pcx 8-bit runs across lines", {8, 1, 7, 9, true, 1, true}),
        pcxCase("pcx 24-bit", {8, 3, 5, 4}),
        pcxCase("pcx 24-bit extra padding", {8, 3, 3, 3, true, 4}),
        pcxCase("pcx 32-bit with alpha", {8, 4, 6, 2}),
        pcxCase("pcx 8-bit raw", {8, 1, 6, 3, false}),
        pcxCase("pcx 1-bit raw", {1, 1, 17, 3, false}),
    };
    // Every TGA type with both origins.
    for (int type : {1, 2, 3, 9, 10, 11}) {
        for (bool top : {false, true}) {
            // Type 2 is written at 24 bits; the colour-mapped and grey types at 8.
            const int bits = (type & ~8) == 2 ? 24 : 8;
            cases.push_back(tgaCase("tga " + std::to_string(type) + (top ? " top-left" : " bottom-left"),
                                    {type, bits, top}));
        }
    }
    return cases;
}

// Test names may hold only letters, digits and underscores, so every other character becomes '_':
// "bmp rle8" turns into "bmp_rle8". The same name serves as the seed file name.
std::string testName(std::string name)
{
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return name;
}

// Lets gtest print a case by its name in messages instead of its raw bytes.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class Decoding : public ::testing::TestWithParam<DecodeCase> {};

// The largest difference over the four channels, alpha included: (255, 0, 0) against (250, 3, 0)
// gives 5.
int channelDistance(QRgb a, QRgb b)
{
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b)),
                     std::abs(qAlpha(a) - qAlpha(b))});
}

// With BROVANTA_SEED_DIR set, each sample is also written there: the fuzzers'
// seed corpus (fuzz/corpus) is made that way.
void keepAsSeed(const std::string& name, const QByteArray& body)
{
    // Without the variable, nothing is written.
    const QString dir = qEnvironmentVariable("BROVANTA_SEED_DIR");
    if (dir.isEmpty())
        return;
    // Each sample's file is named after its test, so every sample gets its own file and a rerun
    // overwrites it.
    QFile file(dir + '/' + QString::fromStdString(testName(name)));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(body);
}

TEST_P(Decoding, GivesTheRightSizeAndPixels)
{
    const DecodeCase& c = GetParam();
    const QByteArray body = c.make();
    keepAsSeed(c.name, body);
    // Recognition is checked before decoding. The formats are compared by name, so a mismatch
    // prints both names.
    ASSERT_STREQ(platform::pictureFormatName(platform::recognisePicture(body)), platform::pictureFormatName(c.format));
    const std::optional<QImage> image = decodePicture(body);
    ASSERT_TRUE(image.has_value());
    // Every decode must hand back either opaque RGB32 or premultiplied ARGB.
    EXPECT_TRUE(image->format() == QImage::Format_RGB32 || image->format() == QImage::Format_ARGB32_Premultiplied)
        << image->format();
    ASSERT_EQ(image->size(), QSize(c.width, c.height));
    int wrong = 0;
    for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x) {
            // Lossy cases skip the pixels near colour edges.
            if (c.tolerance > 0 && !insideFlatArea(x, y))
                continue;
            const QRgb got = image->pixel(x, y);
            const QRgb want = c.expected(x, y);
            // Every wrong pixel is counted, but only the first three are reported.
            if (channelDistance(got, want) > c.tolerance && wrong++ < 3)
                ADD_FAILURE() << "pixel (" << x << ", " << y << "): got " << std::hex << got << ", want " << want;
        }
    }
    EXPECT_EQ(wrong, 0);
}

TEST_P(Decoding, RefusesTheSampleCutShort)
{
    const QByteArray body = GetParam().make();
    // Keeps three quarters and then half of the body: a 600-byte sample is tried at 450 and 300
    // bytes, and neither may decode.
    for (int keep : {body.size() * 3 / 4, body.size() / 2}) {
        SCOPED_TRACE(keep);
        EXPECT_FALSE(decodePicture(body.left(keep)).has_value());
    }
}

// Each case becomes its own test, named through testName.
INSTANTIATE_TEST_SUITE_P(Samples, Decoding, ::testing::ValuesIn(decodeCases()),
                         [](const ::testing::TestParamInfo<DecodeCase>& info) { return testName(info.param.name); });

// ---------------------------------------------------------------------------
// Bodies recognised as a format and then refused.

struct RefusalCase {
    std::string name;
    QByteArray body;
};

std::vector<RefusalCase> refusalCases()
{
    const QByteArray jpeg = encodeWithQt(sampleImage(), "jpeg");
    const QByteArray png = encodeWithQt(sampleImage(), "png");
    const QByteArray gif = makeGif(sampleWidth, sampleHeight, sampleIndex);
    QByteArray pcxNoPaletteMarker = makePcx({8, 1, 4, 4});
    // The marker sits 769 bytes from the end, just before the 768 palette bytes; 0x0B replaces the
    // 0x0C there.
    pcxNoPaletteMarker[pcxNoPaletteMarker.size() - 769] = 0x0B;
    QByteArray pcxShortLines = makePcx({8, 3, 5, 4});
    pcxShortLines[66] = 4; // fewer bytes a line than 5 pixels need
    QByteArray pcxTwoPlanes = makePcx({8, 3, 5, 4});
    // Two planes of 8 bits is neither the single-plane palette layout nor the RGB one.
    pcxTwoPlanes[65] = 2;
    QByteArray pcxEncoding2 = makePcx({8, 3, 5, 4});
    // Encoding byte 2 is neither raw (0) nor run-length (1).
    pcxEncoding2[2] = 2;
    QByteArray pcxBackwardsWindow = makePcx({8, 3, 5, 4});
    // Byte 8 is the low byte of xmax, which drops from 14 to 0, below xmin 10.
    pcxBackwardsWindow[8] = 0; // xmax before xmin
    // Keeps the 6-byte signature, the 7-byte screen descriptor and the 12-byte colour table, then
    // ends the file with no image block.
    QByteArray gifNoImage = gif.left(6 + 7 + 12);
    gifNoImage.append(char(0x3B));
    QByteArray bmpRleNoEnd = makeRle8Bmp();
    // Drops the final 00 01 end-of-bitmap code.
    bmpRleNoEnd.chop(2);
    // The SIZ segment of the 8 x 6 code stream, read before OpenJPEG sees it.
    const QByteArray j2k = readFixture("rgb8.j2k");
    // Copies the fixture and overwrites bytes from offset on. After the 2-byte start marker, the
    // 2-byte SIZ marker and its 2-byte length and 2-byte capabilities, Xsiz starts at 8. Ysiz, the
    // image offsets, tile size and tile offsets follow, with Csiz at 40.
    const auto patchedSiz = [&j2k](int offset, const QByteArray& value) {
        return QByteArray(j2k).replace(offset, value.size(), value);
    };
    // Sets Xsiz and Ysiz to 100, the offsets to 0 and the tiles to 1 x 1, giving 100 x 100 =
    // 10,000 tiles.
    const QByteArray j2kManyTiles = patchedSiz(8, QByteArray("\0\0\0\x64\0\0\0\x64\0\0\0\0\0\0\0\0"
                                                              "\0\0\0\x01\0\0\0\x01", 24)); // 100 x 100, 1 x 1 tiles
    // Xsiz 0x4001 = 16,385, one past the side limit.
    const QByteArray j2kTooWide = patchedSiz(8, QByteArray("\0\0\x40\x01", 4)); // 16,385 wide
    // Csiz, the component count, set to 5.
    const QByteArray j2kFiveComponents = patchedSiz(40, QByteArray("\0\x05", 2));
    QByteArray jp2NoCodestream = readFixture("rgb8.jp2");
    // replace changes every occurrence, so no code stream box remains.
    jp2NoCodestream.replace("jp2c", "jp2x");
    QByteArray jpegNoEnd = jpeg;
    // Drops the final two bytes, the FF D9 end marker of the JPEG stream.
    jpegNoEnd.chop(2);

    // Apart from the last two, each body starts with a format's signature bytes and must still
    // decode to nothing.
    return {
        {"gif text page", "GIF pictures are not served here.\n"},
        {"gif without an image", gifNoImage},
        {"four-byte bm", QByteArray("BM\0\0", 4)},
        {"bmp rle without end code", bmpRleNoEnd},
        // A body recognised as TIFF is not tried as the JPEG it also holds.
        {"mm page holding a jpeg", "MM" + jpeg},
        {"ii page", "II am not a picture"},
        {"gif page holding a jpeg", "GIF" + jpeg},
        {"png signature only", png.left(8)},
        {"icon directory only", QByteArray("\0\0\1\0\1\0", 6)},
        {"cursor directory only", QByteArray("\0\0\2\0\1\0", 6)},
        {"tga header only", makeTga({2, 24, true}).left(18 + 3)},
        {"pnm header only", "P6\n16 12\n255\n"},
        {"jpeg without eoi", jpegNoEnd},
        {"jpeg marker only", QByteArray("\xFF\xD8\xFF\xE0", 4)},
        {"jp2 signature only", readFixture("rgb8.jp2").left(12)},
        {"j2k markers only", QByteArray("\xFF\x4F\xFF\x51", 4)},
        {"j2k of 10000 tiles", j2kManyTiles},
        {"j2k too wide", j2kTooWide},
        {"j2k of five components", j2kFiveComponents},
        {"jp2 without a code stream box", jp2NoCodestream},
        {"pcx header only", makePcx({8, 3, 5, 4}).left(128)},
        {"pcx without palette marker", pcxNoPaletteMarker},
        {"pcx lines too short", pcxShortLines},
        {"pcx two planes of 8 bits", pcxTwoPlanes},
        {"pcx unknown encoding", pcxEncoding2},
        {"pcx backwards window", pcxBackwardsWindow},
        {"empty body", QByteArray()},
        {"html page", "<html><body>Not logged in</body></html>"},
    };
}

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class Refusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Refusal, GivesNoPicture)
{
    EXPECT_FALSE(decodePicture(GetParam().body).has_value());
}

INSTANTIATE_TEST_SUITE_P(Bodies, Refusal, ::testing::ValuesIn(refusalCases()),
                         [](const ::testing::TestParamInfo<RefusalCase>& info) { return testName(info.param.name); });

// ---------------------------------------------------------------------------
// Size bounds: 16,384 pixels a side and 256 MiB at 4 bytes a pixel.

TEST(PictureBounds, SideAndAreaLimits)
{
    // 16,384 x 4,096 x 4 bytes = 268,435,456, exactly 256 MiB.
    EXPECT_TRUE(platform::pictureSizeAllowed(16384, 4096));  // exactly 256 MiB
    EXPECT_FALSE(platform::pictureSizeAllowed(16384, 4097)); // one row more
    EXPECT_TRUE(platform::pictureSizeAllowed(16384, 1));
    EXPECT_FALSE(platform::pictureSizeAllowed(16385, 1));
    EXPECT_FALSE(platform::pictureSizeAllowed(1, 16385));
    // A zero or negative side is refused.
    EXPECT_FALSE(platform::pictureSizeAllowed(0, 10));
    EXPECT_FALSE(platform::pictureSizeAllowed(10, -1));
}

struct WideCase {
    std::string name;
    std::function<QByteArray(int width, int height)> make;
};

// One flat colour compresses well, so even the 16,384-wide bodies stay small.
QImage flatImage(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(blue);
    return image;
}

std::vector<WideCase> wideCases()
{
    const auto qt = [](const char* format) {
        // Each maker encodes a flat blue picture of the asked size with Qt.
        return [format](int w, int h) { return encodeWithQt(flatImage(w, h), format); };
    };
    return {
        {"gif", [](int w, int h) { return makeGif(w, h, [](int, int) { return 1; }); }},
        {"bmp", qt("bmp")},
        {"pcx", [](int w, int h) { return makePcx({1, 1, w, h}); }},
        {"tiff", qt("tiff")},
        {"png", qt("png")},
        {"tga", [](int w, int h) {
             // Keeps the 18-byte header and 3 ID bytes of an 8-bit grey top-left TGA and patches
             // the width at bytes 12 and 13 and the height at 14 and 15, little-endian. One grey
             // byte per pixel follows.
             QByteArray tga = makeTga({3, 8, true}).left(18 + 3);
             tga[12] = char(w & 0xFF), tga[13] = char(w >> 8), tga[14] = char(h & 0xFF), tga[15] = char(h >> 8);
             return tga + QByteArray(w * h, char(90));
         }},
        {"ppm", qt("ppm")},
        {"jpeg", qt("jpeg")},
    };
}

void PrintTo(const WideCase& c, std::ostream* os) { *os << c.name; }

class WidePicture : public ::testing::TestWithParam<WideCase> {};

TEST_P(WidePicture, DecodesUpToTheSideLimitOnly)
{
    const WideCase& c = GetParam();
    // A picture 16,384 wide must decode at full size, and one more pixel in either direction must
    // be refused.
    const std::optional<QImage> widest = decodePicture(c.make(16384, 1));
    ASSERT_TRUE(widest.has_value());
    EXPECT_EQ(widest->size(), QSize(16384, 1));
    EXPECT_FALSE(decodePicture(c.make(16385, 1)).has_value());
    EXPECT_FALSE(decodePicture(c.make(1, 16385)).has_value());
}

INSTANTIATE_TEST_SUITE_P(Formats, WidePicture, ::testing::ValuesIn(wideCases()),
                         [](const ::testing::TestParamInfo<WideCase>& info) { return info.param.name; });

// Pictures within the side limit but over 256 MiB at 4 bytes a pixel
// (16,384 x 4,097) are refused; their bodies are small, being one flat colour.
TEST(PictureBounds, PicturesOverTheAreaLimitAreRefused)
{
    // A mono PNG of 16,384 x 4,097 is within the side limit on both sides but over the area limit.
    QImage mono(16384, 4097, QImage::Format_Mono);
    mono.fill(0);
    EXPECT_FALSE(decodePicture(encodeWithQt(mono, "png")).has_value());

    // Takes only the 128-byte header of a 16,384 x 1 one-bit PCX, whose lines are 2,048 bytes.
    QByteArray pcx = makePcx({1, 1, 16384, 1}).left(128);
    // ymax becomes 20 + 4,096 = 4,116, so the rows number 4,116 - 20 + 1 = 4,097.
    pcx[10] = char((20 + 4096) & 0xFF), pcx[11] = char((20 + 4096) >> 8); // ymax: 4,097 rows
    const int lineBytes = 16384 / 8;
    // Fills all 2,048 x 4,097 = 8,390,656 bytes with runs of 0xFF. A run count has 6 bits, so each
    // run holds at most 63 bytes and the last one the remainder; runs cross line ends.
    for (qint64 left = qint64(lineBytes) * 4097; left > 0; left -= 63)
        pcx.append(char(0xC0 | std::min<qint64>(left, 63))).append(char(0xFF));
    // Both the direct PCX decoder and the dispatcher must refuse it.
    EXPECT_FALSE(platform::decodePcx(pcx).has_value());
    EXPECT_FALSE(decodePicture(pcx).has_value());

    // Header and ID of a run-length grey TGA, patched to 16,384 x 4,097.
    QByteArray tga = makeTga({11, 8, true}).left(18 + 3);
    tga[12] = char(0x00), tga[13] = char(0x40); // 16,384 wide
    tga[14] = char(0x01), tga[15] = char(0x10); // 4,097 high
    // 0xFF heads a run of 128 pixels, and 16,384 x 4,097 / 128 = 524,416 packets cover the picture
    // exactly.
    for (qint64 left = qint64(16384) * 4097; left > 0; left -= 128)
        tga.append(char(0x80 | 127)).append(char(90)); // runs of 128 grey pixels
    EXPECT_FALSE(decodePicture(tga).has_value());
}

// ---------------------------------------------------------------------------

TEST(PcxDecoder, DecodesDirectlyWithoutTheDispatcher)
{
    // Eight-bit RGB in three planes, 5 x 4. The bottom-right pixel is opaque, so it compares
    // without premultiplying.
    const PcxSpec spec{8, 3, 5, 4};
    const std::optional<QImage> image = platform::decodePcx(makePcx(spec));
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->size(), QSize(5, 4));
    EXPECT_EQ(image->pixel(4, 3), pcxExpected(spec, 4, 3));
}

// Inputs the fuzzer once found troublesome: each must be decoded or refused
// without a crash, and a decoded one must be within the bounds.
TEST(FuzzRegressions, EveryKeptInputIsHandled)
{
    const QDir dir(QStringLiteral(BROVANTA_TEST_DATA "/regressions"));
    // File name prefixes pick the fixtures by target.
    const QStringList targets = {QStringLiteral("fuzz_picture-*"), QStringLiteral("fuzz_pcx-*")};
    const QStringList files = dir.entryList(targets, QDir::Files);
    // An empty listing fails the test, so a wrong data path cannot pass without checking anything.
    EXPECT_FALSE(files.isEmpty()) << "no fixtures found in " << dir.path().toStdString();
    for (const QString& name : files) {
        SCOPED_TRACE(name.toStdString());
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray body = file.readAll();
        const std::optional<QImage> image = decodePicture(body);
        if (image) {
            // A decoded picture must still be within the size bounds.
            EXPECT_TRUE(platform::pictureSizeAllowed(image->width(), image->height()));
        }
        // PCX fixtures also go through decodePcx directly; its result is not checked.
        if (name.startsWith(QLatin1String("fuzz_pcx-")))
            platform::decodePcx(body);
    }
}

} // namespace
