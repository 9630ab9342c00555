// Writers of picture samples in the formats the program reads, for the
// decoder tests and the decode benchmark. Qt writes BMP, PNG, ICO, PBM, PGM,
// PPM, little-endian TIFF and JPEG (writeWithQt); the writers here make the
// rest and the variants Qt does not write.
#pragma once

#include "pictures/PictureFormat.h"

#include <QByteArray>
#include <QImage>

#include <string>
#include <vector>

namespace testing_support {

// Qt's writer for `format` ("bmp", "png", "jpeg", ...); a quality of -1 is
// Qt's default. A writer that fails ends the program: no sample, no test.
QByteArray writeWithQt(const QImage& image, const char* format, int quality = -1, bool progressive = false);

// GIF89a of an indexed picture (see toPalette) with its colour table as the
// global table; LZW codes of growing width, a clear code when the table
// is full.
QByteArray writeGif(const QImage& indexed);

// BMP of an indexed picture, its pixels RLE8-coded bottom row first, each
// row as runs of one index.
QByteArray writeRle8Bmp(const QImage& indexed);

// Big-endian TIFF: 8-bit RGB, uncompressed, one strip, the directory before
// the pixels (Qt writes only little-endian files).
QByteArray writeBigEndianTiff(const QImage& image);

// An icon holding the picture as one PNG entry, as Windows allows; Qt's icon
// writer stops at 256 pixels a side.
QByteArray writeIconWithPng(const QImage& image);

// The icon file as a cursor: directory type 2, the hot spot in place of the
// first entry's planes and depth.
QByteArray iconAsCursor(QByteArray icon, int hotSpotX, int hotSpotY);

struct TgaLayout {
    int imageType;           // 1, 2, 3 (raw) or 9, 10, 11 (RLE)
    int pixelBits;           // 8 (index or grey), 16 (grey and alpha, or 5-5-5), 15, 24, 32
    bool topOrigin = false;  // else the bottom row comes first
    bool rightToLeft = false;
    int alphaBits = 0;             // the descriptor's count, whatever the pixels hold
    bool unusedColourMap = false;  // a colour map on a true-colour picture
};

// TGA with a 3-byte image ID. Colour-mapped types take an indexed picture
// and its colour table, grey types the grey level of each pixel, 32-bit
// pixels the alpha; RLE packets run on from one row into the next.
QByteArray writeTga(const QImage& image, const TgaLayout& layout);

struct PcxLayout {
    int bitsPerPixel;  // in each plane
    int planes;
    bool rle = true;
    int extraLinePadding = 0;      // bytes beyond the even line length writers use
    bool runsAcrossLines = false;  // RLE runs carried on from one scan line into the next
};

// PCX with its window at (10, 20). Indexed layouts (1, 2 or 4 bits in up to
// 4 planes, or 8 bits in one) take an indexed picture: the first 16 colours
// of its table go into the header, and for 8 bits all 256 after the pixels.
// 3 or 4 planes of 8 bits hold red, green, blue (and alpha).
QByteArray writePcx(const QImage& image, const PcxLayout& layout);

enum class Jpeg2000Container { Jp2File, Codestream };

// Lossless JPEG 2000 of the picture's colours, written by OpenJPEG.
QByteArray writeJpeg2000(const QImage& image, Jpeg2000Container container);

// The picture in Format_Indexed8: its own colours when it has 256 or fewer,
// else as many as Qt picks. The writers of indexed pictures use it on any
// picture they are given.
QImage toPalette(const QImage& image);

// A 640 x 400 graph like those the service draws: grid, bars, a line, text.
// Text needs a QGuiApplication.
QImage drawGraph();

struct GraphSample {
    std::string name;
    pictures::PictureFormat format;
    QByteArray body;
    QImage expected;  // what a faithful decoder gives
    bool lossy;       // then only close to `expected`
};

// The graph in each of the twelve formats.
std::vector<GraphSample> graphSamples();

}  // namespace testing_support
