// Decoding of each format from samples the tests make themselves (the shared
// picture-sample writers) or from the tiny fixtures in tests/data (see its
// README): each sample decodes to the right size and pixels, a truncated one
// is refused, and so is one over the size bounds, each refusal saying why.
#include "pictures/PictureDecoder.h"
#include "pictures/PictureFormat.h"

#include "support/PictureFormatPrinter.h"
#include "support/PictureSamples.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <functional>
#include <future>
#include <ostream>
#include <string>
#include <vector>

using pictures::DecodeFailureKind;
using pictures::decodePicture;
using pictures::PictureFormat;

namespace pictures {

void PrintTo(DecodeFailureKind kind, std::ostream* os)
{
    static const char* const names[] = {"UnknownFormat", "Undecodable", "TooLarge"};
    *os << names[static_cast<int>(kind)];
}

}  // namespace pictures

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

bool inCornerBlock(int x, int y) { return x >= 12 && y >= 8; }
QRgb samplePixel(int x, int y) { return inCornerBlock(x, y) ? yellow : x < 8 ? red : blue; }
QRgb monoSamplePixel(int x, int y) { return inCornerBlock(x, y) || x < 8 ? black : white; }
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
// Samples of it, made by the shared writers (support/PictureSamples.h).

QByteArray encodeWithQt(const QImage& image, const char* format, bool progressive = false)
{
    return testing_support::writeWithQt(image, format, 100, progressive);
}

QByteArray readFixture(const char* name)
{
    QFile file(QStringLiteral(BROVANTA_TEST_DATA "/") + QLatin1String(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

// A palette that gives each sample colour its own index.
int sampleIndex(int x, int y) { return inCornerBlock(x, y) ? 2 : x < 8 ? 0 : 1; }
const QVector<QRgb> samplePalette = {red, blue, yellow, black};

QImage indexedSampleImage()
{
    QImage image(sampleWidth, sampleHeight, QImage::Format_Indexed8);
    image.setColorTable(samplePalette);
    for (int y = 0; y < sampleHeight; ++y)
        for (int x = 0; x < sampleWidth; ++x)
            image.setPixel(x, y, uint(sampleIndex(x, y)));
    return image;
}

// The sample with its top-left pixel half transparent.
const QRgb halfTransparentRed = qRgba(255, 0, 0, 0x80);

QImage alphaSampleImage()
{
    QImage image = sampleImage().convertToFormat(QImage::Format_ARGB32);
    image.setPixel(0, 0, halfTransparentRed);
    return image;
}

// One flat colour (blue) of any size, indexed.
QImage flatIndexedImage(int width, int height)
{
    QImage image(width, height, QImage::Format_Indexed8);
    image.setColorTable(samplePalette);
    image.fill(1);
    return image;
}

QByteArray makeCursor() { return testing_support::iconAsCursor(encodeWithQt(sampleImage(), "ico"), 3, 5); }

// ---------------------------------------------------------------------------
// TGA: each type takes the sample that suits it.

using testing_support::TgaLayout;

QImage tgaSource(const TgaLayout& layout)
{
    switch (layout.imageType & ~8) {
    case 1:
        return indexedSampleImage();
    case 3:
        return greySampleImage();
    default:
        return layout.pixelBits == 32 ? alphaSampleImage() : sampleImage();
    }
}

QByteArray makeTga(const TgaLayout& layout) { return testing_support::writeTga(tgaSource(layout), layout); }

// ---------------------------------------------------------------------------
// PCX: a pattern of its own for each layout, so that every index bit and
// every plane shows.

using testing_support::PcxLayout;

// The colour of pixel (x, y) in a PCX sample; indexed layouts take it from
// pcxPaletteColour, the others are true colour (with alpha in a fourth plane).
int pcxIndex(int x, int y, int colours) { return (x + 3 * y) % colours; }
QRgb pcxPaletteColour(int i) { return qRgb((i * 37) & 0xFF, (i * 91 + 40) & 0xFF, (255 - i * 13) & 0xFF); }
QRgb pcxTrueColour(int x, int y) { return qRgba(x * 20, y * 30, 255 - x * 10, 255 - y * 5); }

bool pcxIsTrueColour(const PcxLayout& layout) { return layout.bitsPerPixel == 8 && layout.planes >= 3; }
int pcxColours(const PcxLayout& layout) { return 1 << (layout.bitsPerPixel * layout.planes); }

QImage pcxSource(const PcxLayout& layout, int width, int height)
{
    if (pcxIsTrueColour(layout)) {
        QImage image(width, height, QImage::Format_ARGB32);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                image.setPixel(x, y, pcxTrueColour(x, y));
        return image;
    }
    const int colours = pcxColours(layout);
    QImage image(width, height, QImage::Format_Indexed8);
    QVector<QRgb> table;
    for (int i = 0; i < colours; ++i)
        table.append(pcxPaletteColour(i));
    image.setColorTable(table);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, uint(pcxIndex(x, y, colours)));
    return image;
}

QRgb pcxExpected(const PcxLayout& layout, int x, int y)
{
    if (pcxIsTrueColour(layout)) {
        const QRgb c = pcxTrueColour(x, y);
        return layout.planes == 4 ? c : (c | 0xFF000000);
    }
    const int i = pcxIndex(x, y, pcxColours(layout));
    if (layout.bitsPerPixel == 1 && layout.planes == 1)
        return i ? white : black;  // whatever the header palette says
    return pcxPaletteColour(i);
}

QByteArray makePcx(const PcxLayout& layout, int width, int height)
{
    return testing_support::writePcx(pcxSource(layout, width, height), layout);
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
    int tolerance = 0;  // per channel; lossy formats are only checked inside flat areas
};

bool insideFlatArea(int x, int y)
{
    // Away from the colour edges, where lossy coding smears.
    return (x < 5 || (x > 10 && x < 12) || x > 13) && (y < 6 || y > 9) && !(x > 10 && y > 9 && x < 12);
}

DecodeCase tgaCase(const std::string& name, TgaLayout layout)
{
    DecodeCase c{name,       [layout] { return makeTga(layout); }, PictureFormat::Tga, sampleWidth, sampleHeight,
                 samplePixel};
    if ((layout.imageType & ~8) == 3)
        c.expected = greySamplePixel;
    else if (layout.pixelBits == 32 && layout.alphaBits == 8)
        c.expected = [](int x, int y) {  // one half-transparent pixel, premultiplied
            return x == 0 && y == 0 ? qPremultiply(halfTransparentRed) : samplePixel(x, y);
        };
    return c;
}

DecodeCase pcxCase(const std::string& name, int width, int height, PcxLayout layout)
{
    return {name,
            [=] { return makePcx(layout, width, height); },
            PictureFormat::Pcx,
            width,
            height,
            [layout](int x, int y) { return qPremultiply(pcxExpected(layout, x, y)); }};
}

QRgb jpeg2000Pixel(int x, int y) { return x == 7 && y == 5 ? yellow : x < 4 ? red : blue; }
QRgb jpeg2000Grey(int x, int y)
{
    const int v = x == 7 && y == 5 ? 255 : x < 4 ? 200 : 30;
    return qRgb(v, v, v);
}

QByteArray asSycc(QByteArray jp2)
{
    const int colr = jp2.indexOf("colr");
    jp2[colr + 10] = 18;  // enumerated colour space: sYCC instead of sRGB
    return jp2;
}

// The RGB fixture read as sYCC: Y = R, Cb = G, Cr = B.
QRgb jpeg2000PixelAsYcc(int x, int y)
{
    const QRgb rgb = jpeg2000Pixel(x, y);
    return rgb == red ? qRgb(76, 255, 28)    // Y 255, Cb 0, Cr 0
        : rgb == blue ? qRgb(178, 0, 0)      // Y 0, Cb 0, Cr 255
                      : qRgb(76, 255, 255);  // Y 255, Cb 255, Cr 0
}

std::vector<DecodeCase> decodeCases()
{
    const auto qt = [](const char* format, QImage (*image)(), bool progressive = false) {
        return [=] { return encodeWithQt(image(), format, progressive); };
    };
    std::vector<DecodeCase> cases = {
        {"gif", [] { return testing_support::writeGif(indexedSampleImage()); }, PictureFormat::Gif, sampleWidth,
         sampleHeight, samplePixel},
        {"bmp 24-bit", qt("bmp", sampleImage), PictureFormat::Bmp, sampleWidth, sampleHeight, samplePixel},
        {"bmp rle8", [] { return testing_support::writeRle8Bmp(indexedSampleImage()); }, PictureFormat::Bmp,
         sampleWidth, sampleHeight, samplePixel},
        {"tiff little-endian", qt("tiff", sampleImage), PictureFormat::Tiff, sampleWidth, sampleHeight, samplePixel},
        {"tiff big-endian", [] { return testing_support::writeBigEndianTiff(sampleImage()); }, PictureFormat::Tiff,
         sampleWidth, sampleHeight, samplePixel},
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
        {"jpeg progressive", qt("jpeg", sampleImage, true), PictureFormat::Jpeg, sampleWidth, sampleHeight, samplePixel,
         24},
        {"jpeg after 60 bytes", [] { return QByteArray(60, 'x') + encodeWithQt(sampleImage(), "jpeg"); },
         PictureFormat::Jpeg, sampleWidth, sampleHeight, samplePixel, 24},
        // The stream starts at the FF that begins FF D8 FF, not at a lone FF before it.
        {"jpeg after a lone ff", [] { return QByteArray("x\xFF") + encodeWithQt(sampleImage(), "jpeg"); },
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
        pcxCase("pcx 1-bit odd width", 13, 5, {1, 1}),
        pcxCase("pcx 2-bit", 7, 3, {2, 1}),
        pcxCase("pcx 4-bit ega planes", 11, 4, {1, 4}),
        pcxCase("pcx 4-bit packed", 5, 3, {4, 1}),
        pcxCase("pcx 3-bit planes", 9, 2, {1, 3}),
        pcxCase("pcx 2-bit planes", 6, 3, {1, 2}),
        // Two index bits in each plane: a plane's bits must move by two.
        pcxCase("pcx 4-bit in 2-bit planes", 11, 3, {2, 2}),
        pcxCase("pcx 4-bit in 2-bit planes raw", 7, 4, {2, 2, false}),
        pcxCase("pcx 8-bit vga palette", 21, 6, {8, 1}),
        pcxCase("pcx 8-bit runs across lines", 7, 9, {8, 1, true, 1, true}),
        pcxCase("pcx 24-bit", 5, 4, {8, 3}),
        pcxCase("pcx 24-bit extra padding", 3, 3, {8, 3, true, 4}),
        pcxCase("pcx 32-bit with alpha", 6, 2, {8, 4}),
        pcxCase("pcx 8-bit raw", 6, 3, {8, 1, false}),
        pcxCase("pcx 1-bit raw", 17, 3, {1, 1, false}),
    };
    // Every TGA type with both origins.
    for (int type : {1, 2, 3, 9, 10, 11}) {
        for (bool top : {false, true}) {
            const int bits = (type & ~8) == 2 ? 24 : 8;
            cases.push_back(
                tgaCase("tga " + std::to_string(type) + (top ? " top-left" : " bottom-left"), {type, bits, top}));
        }
    }
    return cases;
}

std::string testName(std::string name)
{
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return name;
}

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class Decoding : public ::testing::TestWithParam<DecodeCase> {};

int channelDistance(QRgb a, QRgb b)
{
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b)),
                     std::abs(qAlpha(a) - qAlpha(b))});
}

// With BROVANTA_SEED_DIR set, each sample is also written there: the fuzzers'
// seed corpus (fuzz/corpus) is made that way.
void keepAsSeed(const std::string& name, const QByteArray& body)
{
    const QString dir = qEnvironmentVariable("BROVANTA_SEED_DIR");
    if (dir.isEmpty())
        return;
    QFile file(dir + '/' + QString::fromStdString(testName(name)));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(body);
}

TEST_P(Decoding, GivesTheRightSizeAndPixels)
{
    const DecodeCase& c = GetParam();
    const QByteArray body = c.make();
    keepAsSeed(c.name, body);
    ASSERT_EQ(pictures::recognisePicture(body), c.format);
    const auto image = decodePicture(body);
    ASSERT_TRUE(image.has_value()) << image.error().detail;
    EXPECT_TRUE(image->format() == QImage::Format_RGB32 || image->format() == QImage::Format_ARGB32_Premultiplied)
        << image->format();
    ASSERT_EQ(image->size(), QSize(c.width, c.height));
    int wrong = 0;
    for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x) {
            if (c.tolerance > 0 && !insideFlatArea(x, y))
                continue;
            const QRgb got = image->pixel(x, y);
            const QRgb want = c.expected(x, y);
            if (channelDistance(got, want) > c.tolerance && wrong++ < 3)
                ADD_FAILURE() << "pixel (" << x << ", " << y << "): got " << std::hex << got << ", want " << want;
        }
    }
    EXPECT_EQ(wrong, 0);
}

TEST_P(Decoding, RefusesTheSampleCutShort)
{
    const QByteArray body = GetParam().make();
    for (int keep : {body.size() * 3 / 4, body.size() / 2}) {
        SCOPED_TRACE(keep);
        const auto image = decodePicture(body.left(keep));
        ASSERT_FALSE(image.has_value());
        // A short header (ASCII PBM) leaves nothing to recognise.
        if (image.error().format == PictureFormat::Unknown) {
            EXPECT_EQ(image.error().kind, DecodeFailureKind::UnknownFormat);
        } else {
            EXPECT_EQ(image.error().kind, DecodeFailureKind::Undecodable) << image.error().detail;
            EXPECT_EQ(image.error().format, GetParam().format);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Samples, Decoding, ::testing::ValuesIn(decodeCases()),
                         [](const ::testing::TestParamInfo<DecodeCase>& info) { return testName(info.param.name); });

// A PCX scan line holds its planes one after the other, and plane 0 gives the
// lowest bits of a pixel's colour index. Written out byte by byte here, so
// that this does not rest on the sample writer reading the layout as the
// decoder does.
TEST(PcxPlanes, TwoBitPlanesMakeAFourBitIndexPlaneZeroLowest)
{
    QByteArray pcx(128, '\0');
    pcx[0] = 0x0A;
    pcx[1] = 5;
    pcx[2] = 0;  // raw: the bytes below are the pixels
    pcx[3] = 2;  // bits per pixel in each plane
    pcx[8] = 3;  // window (0, 0) to (3, 1)
    pcx[10] = 1;
    for (int i = 0; i < 16; ++i) {
        const QRgb c = pcxPaletteColour(i);
        pcx[16 + 3 * i] = char(qRed(c)), pcx[17 + 3 * i] = char(qGreen(c)), pcx[18 + 3 * i] = char(qBlue(c));
    }
    pcx[65] = 2;  // planes
    pcx[66] = 2;  // bytes a line in each plane, the second one padding
    // Plane 0, then plane 1, for each line; the left pixel in the high bits.
    pcx += QByteArray::fromHex("1b00"    // line 0, plane 0: 00 01 10 11
                               "e400"    //         plane 1: 11 10 01 00
                               "5500"    // line 1, plane 0: 01 01 01 01
                               "2700");  //         plane 1: 00 10 01 11
    const int index[2][4] = {{12, 9, 6, 3}, {1, 9, 5, 13}};

    const auto image = decodePicture(pcx);

    ASSERT_TRUE(image.has_value()) << image.error().detail;
    ASSERT_EQ(image->size(), QSize(4, 2));
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(image->pixel(x, y), pcxPaletteColour(index[y][x])) << "pixel (" << x << ", " << y << ")";
    }
}

// ---------------------------------------------------------------------------
// Bodies recognised as a format and then refused.

struct RefusalCase {
    std::string name;
    QByteArray body;
    PictureFormat format;  // as recognised
    DecodeFailureKind kind = DecodeFailureKind::Undecodable;
};

std::vector<RefusalCase> refusalCases()
{
    const QByteArray jpeg = encodeWithQt(sampleImage(), "jpeg");
    const QByteArray png = encodeWithQt(sampleImage(), "png");
    const QByteArray gif = testing_support::writeGif(indexedSampleImage());
    const QByteArray pcx24 = makePcx({8, 3}, 5, 4);
    QByteArray pcxNoPaletteMarker = makePcx({8, 1}, 4, 4);
    pcxNoPaletteMarker[pcxNoPaletteMarker.size() - 769] = 0x0B;
    QByteArray pcxShortLines = pcx24;
    pcxShortLines[66] = 4;  // fewer bytes a line than 5 pixels need
    QByteArray pcxTwoPlanes = pcx24;
    pcxTwoPlanes[65] = 2;
    QByteArray pcxFourPlanesOf2Bits = makePcx({2, 2}, 5, 4);
    pcxFourPlanesOf2Bits[65] = 4;  // 8 index bits, more than the header palette holds
    QByteArray pcxEncoding2 = pcx24;
    pcxEncoding2[2] = 2;
    QByteArray pcxBackwardsWindow = pcx24;
    pcxBackwardsWindow[8] = 0;                     // xmax before xmin
    QByteArray gifNoImage = gif.left(6 + 7 + 12);  // header and a table of 4 colours
    gifNoImage.append(char(0x3B));
    QByteArray bmpRleNoEnd = testing_support::writeRle8Bmp(indexedSampleImage());
    bmpRleNoEnd.chop(2);
    // The SIZ segment of the 8 x 6 code stream, read before OpenJPEG sees it.
    const QByteArray j2k = readFixture("rgb8.j2k");
    const auto patchedSiz = [&j2k](int offset, const QByteArray& value) {
        return QByteArray(j2k).replace(offset, value.size(), value);
    };
    const QByteArray j2kManyTiles = patchedSiz(8,
                                               QByteArray("\0\0\0\x64\0\0\0\x64\0\0\0\0\0\0\0\0"
                                                          "\0\0\0\x01\0\0\0\x01",
                                                          24));                  // 100 x 100, 1 x 1 tiles
    const QByteArray j2kTooWide = patchedSiz(8, QByteArray("\0\0\x40\x01", 4));  // 16,385 wide
    const QByteArray j2kFiveComponents = patchedSiz(40, QByteArray("\0\x05", 2));
    QByteArray jp2NoCodestream = readFixture("rgb8.jp2");
    jp2NoCodestream.replace("jp2c", "jp2x");
    QByteArray jpegNoEnd = jpeg;
    jpegNoEnd.chop(2);

    return {
        {"gif text page", "GIF pictures are not served here.\n", PictureFormat::Gif},
        {"gif without an image", gifNoImage, PictureFormat::Gif},
        {"four-byte bm", QByteArray("BM\0\0", 4), PictureFormat::Bmp},
        {"bmp rle without end code", bmpRleNoEnd, PictureFormat::Bmp},
        // A body recognised as TIFF is not tried as the JPEG it also holds.
        {"mm page holding a jpeg", "MM" + jpeg, PictureFormat::Tiff},
        {"ii page", "II am not a picture", PictureFormat::Tiff},
        {"gif page holding a jpeg", "GIF" + jpeg, PictureFormat::Gif},
        {"png signature only", png.left(8), PictureFormat::Png},
        {"icon directory only", QByteArray("\0\0\1\0\1\0", 6), PictureFormat::Ico},
        {"cursor directory only", QByteArray("\0\0\2\0\1\0", 6), PictureFormat::Cur},
        {"tga header only", makeTga({2, 24, true}).left(18 + 3), PictureFormat::Tga},
        {"pnm header only", "P6\n16 12\n255\n", PictureFormat::Pnm},
        {"jpeg without eoi", jpegNoEnd, PictureFormat::Jpeg},
        {"jpeg marker only", QByteArray("\xFF\xD8\xFF\xE0", 4), PictureFormat::Jpeg},
        {"jp2 signature only", readFixture("rgb8.jp2").left(12), PictureFormat::Jp2},
        {"j2k markers only", QByteArray("\xFF\x4F\xFF\x51", 4), PictureFormat::J2k},
        {"j2k of 10000 tiles", j2kManyTiles, PictureFormat::J2k, DecodeFailureKind::TooLarge},
        {"j2k too wide", j2kTooWide, PictureFormat::J2k, DecodeFailureKind::TooLarge},
        {"j2k of five components", j2kFiveComponents, PictureFormat::J2k},
        {"jp2 without a code stream box", jp2NoCodestream, PictureFormat::Jp2},
        {"pcx header only", pcx24.left(128), PictureFormat::Pcx},
        {"pcx without palette marker", pcxNoPaletteMarker, PictureFormat::Pcx},
        {"pcx lines too short", pcxShortLines, PictureFormat::Pcx},
        {"pcx two planes of 8 bits", pcxTwoPlanes, PictureFormat::Pcx},
        {"pcx four planes of 2 bits", pcxFourPlanesOf2Bits, PictureFormat::Pcx},
        {"pcx unknown encoding", pcxEncoding2, PictureFormat::Pcx},
        {"pcx backwards window", pcxBackwardsWindow, PictureFormat::Pcx},
        {"empty body", QByteArray(), PictureFormat::Unknown, DecodeFailureKind::UnknownFormat},
        {"html page", "<html><body>Not logged in</body></html>", PictureFormat::Unknown,
         DecodeFailureKind::UnknownFormat},
    };
}

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class Refusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Refusal, GivesNoPictureAndSaysWhy)
{
    const auto image = decodePicture(GetParam().body);
    ASSERT_FALSE(image.has_value());
    EXPECT_EQ(image.error().kind, GetParam().kind) << image.error().detail;
    EXPECT_EQ(image.error().format, GetParam().format);
    EXPECT_FALSE(image.error().detail.empty());
}

INSTANTIATE_TEST_SUITE_P(Bodies, Refusal, ::testing::ValuesIn(refusalCases()),
                         [](const ::testing::TestParamInfo<RefusalCase>& info) { return testName(info.param.name); });

// ---------------------------------------------------------------------------
// Size bounds: 16,384 pixels a side and 256 MiB at 4 bytes a pixel.

TEST(PictureBounds, SideAndAreaLimits)
{
    EXPECT_TRUE(pictures::pictureSizeAllowed(16384, 4096));   // exactly 256 MiB
    EXPECT_FALSE(pictures::pictureSizeAllowed(16384, 4097));  // one row more
    EXPECT_TRUE(pictures::pictureSizeAllowed(16384, 1));
    EXPECT_FALSE(pictures::pictureSizeAllowed(16385, 1));
    EXPECT_FALSE(pictures::pictureSizeAllowed(1, 16385));
    EXPECT_FALSE(pictures::pictureSizeAllowed(0, 10));
    EXPECT_FALSE(pictures::pictureSizeAllowed(10, -1));
}

struct WideCase {
    std::string name;
    std::function<QByteArray(int width, int height)> make;
};

QImage flatImage(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(blue);
    return image;
}

std::vector<WideCase> wideCases()
{
    const auto qt = [](const char* format) {
        return [format](int w, int h) { return encodeWithQt(flatImage(w, h), format); };
    };
    return {
        {"gif", [](int w, int h) { return testing_support::writeGif(flatIndexedImage(w, h)); }},
        {"bmp", qt("bmp")},
        {"pcx",
         [](int w, int h) {
             return testing_support::writePcx(flatIndexedImage(w, h), {1, 1});
         }},
        {"tiff", qt("tiff")},
        {"png", qt("png")},
        {"tga",
         [](int w, int h) {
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

// The kind of refusal, or nothing when there is a picture.
std::optional<DecodeFailureKind> refusalOf(const QByteArray& body)
{
    const auto image = decodePicture(body);
    return image ? std::nullopt : std::optional(image.error().kind);
}

TEST_P(WidePicture, DecodesUpToTheSideLimitOnly)
{
    const WideCase& c = GetParam();
    const auto widest = decodePicture(c.make(16384, 1));
    ASSERT_TRUE(widest.has_value()) << widest.error().detail;
    EXPECT_EQ(widest->size(), QSize(16384, 1));
    EXPECT_EQ(refusalOf(c.make(16385, 1)), DecodeFailureKind::TooLarge);
    EXPECT_EQ(refusalOf(c.make(1, 16385)), DecodeFailureKind::TooLarge);
}

INSTANTIATE_TEST_SUITE_P(Formats, WidePicture, ::testing::ValuesIn(wideCases()),
                         [](const ::testing::TestParamInfo<WideCase>& info) { return info.param.name; });

// Pictures within the side limit but over 256 MiB at 4 bytes a pixel
// (16,384 x 4,097) are refused; their bodies are small, being one flat colour.
TEST(PictureBounds, PicturesOverTheAreaLimitAreRefused)
{
    QImage mono(16384, 4097, QImage::Format_Mono);
    mono.fill(0);
    EXPECT_EQ(refusalOf(encodeWithQt(mono, "png")), DecodeFailureKind::TooLarge);

    QByteArray pcx = testing_support::writePcx(flatIndexedImage(16384, 1), {1, 1}).left(128);
    pcx[10] = char((20 + 4096) & 0xFF), pcx[11] = char((20 + 4096) >> 8);  // ymax: 4,097 rows
    const int lineBytes = 16384 / 8;
    for (qint64 left = qint64(lineBytes) * 4097; left > 0; left -= 63)
        pcx.append(char(0xC0 | std::min<qint64>(left, 63))).append(char(0xFF));
    EXPECT_EQ(refusalOf(pcx), DecodeFailureKind::TooLarge);

    QByteArray tga = makeTga({11, 8, true}).left(18 + 3);
    tga[12] = char(0x00), tga[13] = char(0x40);  // 16,384 wide
    tga[14] = char(0x01), tga[15] = char(0x10);  // 4,097 high
    for (qint64 left = qint64(16384) * 4097; left > 0; left -= 128)
        tga.append(char(0x80 | 127)).append(char(90));  // runs of 128 grey pixels
    EXPECT_EQ(refusalOf(tga), DecodeFailureKind::TooLarge);
}

// ---------------------------------------------------------------------------
// The graph-sized samples the decode benchmark times: real LZW codes that
// grow to 12 bits and start afresh, 640-pixel RLE lines, icons holding PNG,
// OpenJPEG's own code streams. Each must decode to what was written, or the
// benchmark would time something else.

double meanChannelDistance(const QImage& a, const QImage& b)
{
    qint64 total = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            total += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    }
    return double(total) / (3.0 * a.width() * a.height());
}

TEST(GraphSamples, DecodeToTheGraphWritten)
{
    const std::vector<testing_support::GraphSample> samples = testing_support::graphSamples();
    ASSERT_EQ(samples.size(), 12u);
    for (const testing_support::GraphSample& sample : samples) {
        SCOPED_TRACE(sample.name);
        EXPECT_EQ(pictures::recognisePicture(sample.body), sample.format);
        const auto image = decodePicture(sample.body);
        ASSERT_TRUE(image.has_value()) << image.error().detail;
        ASSERT_EQ(image->size(), sample.expected.size());
        const QImage want = sample.expected.convertToFormat(QImage::Format_RGB32);
        const QImage got = image->convertToFormat(QImage::Format_RGB32);
        if (sample.lossy)
            EXPECT_LT(meanChannelDistance(got, want), 8.0);  // 2.7 at Qt's default quality
        else
            EXPECT_TRUE(got == want) << "mean distance " << meanChannelDistance(got, want);
    }
}

// The program decodes on a worker thread, and the window may decode at the
// same time: two other threads at once decode each sample to the very
// picture this thread does, and refuse each one cut short for the same
// reason (stb_image and OpenJPEG report theirs per call or per thread).
TEST(GraphSamples, DecodeTheSameOnTwoOtherThreadsAtOnce)
{
    std::vector<QByteArray> bodies;
    for (const testing_support::GraphSample& sample : testing_support::graphSamples()) {
        bodies.push_back(sample.body);
        bodies.push_back(sample.body.left(sample.body.size() / 2));
    }
    using Result = outcome::Expected<QImage, pictures::DecodeFailure>;
    const auto decodeAll = [&bodies] {
        std::vector<Result> results;
        for (const QByteArray& body : bodies)
            results.push_back(decodePicture(body));
        return results;
    };

    const std::vector<Result> here = decodeAll();
    auto first = std::async(std::launch::async, decodeAll);
    auto second = std::async(std::launch::async, decodeAll);

    for (const std::vector<Result>& there : {first.get(), second.get()}) {
        ASSERT_EQ(there.size(), here.size());
        for (std::size_t i = 0; i < here.size(); ++i) {
            SCOPED_TRACE(i);
            ASSERT_EQ(there[i].has_value(), here[i].has_value());
            if (here[i]) {
                EXPECT_TRUE(*there[i] == *here[i]);
            } else {
                EXPECT_EQ(there[i].error().kind, here[i].error().kind);
                EXPECT_EQ(there[i].error().detail, here[i].error().detail);
            }
        }
    }
}

// ---------------------------------------------------------------------------

// Inputs the fuzzer once found troublesome: each must be decoded or refused
// without a crash, and a decoded one must be within the bounds.
TEST(FuzzRegressions, EveryKeptInputIsHandled)
{
    const QDir dir(QStringLiteral(BROVANTA_TEST_DATA "/regressions"));
    const QStringList targets = {QStringLiteral("fuzz_picture-*"), QStringLiteral("fuzz_pcx-*")};
    const QStringList files = dir.entryList(targets, QDir::Files);
    EXPECT_FALSE(files.isEmpty()) << "no fixtures found in " << dir.path().toStdString();
    for (const QString& name : files) {
        SCOPED_TRACE(name.toStdString());
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray body = file.readAll();
        const auto image = decodePicture(body);
        if (image) {
            EXPECT_TRUE(pictures::pictureSizeAllowed(image->width(), image->height()));
        }
    }
}

}  // namespace
