// Recognition of a picture by its content: one row per case, each format's
// signature next to the near misses and the bodies two rules both fit.
#include "pictures/PictureFormat.h"

#include "support/PictureFormatPrinter.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

using pictures::PictureFormat;

namespace {

// Each int is narrowed to one byte through char(v), so values such as 0xFF or 0x89 keep their bit
// pattern even where char is signed.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

QByteArray text(const char* s) { return QByteArray(s); }

// An 18-byte TGA header: id length 0, no colour map unless given.
QByteArray tgaHeader(int imageType, int pixelBits, int width = 4, int height = 3, int colourMapType = 0,
                     int mapLength = 0, int mapEntryBits = 0)
{
    // Starts from 18 zero bytes, so every field not set below stays zero: the id length at 0, the
    // first colour-map index at 3–4, the origins at 8–11 and the descriptor at 17.
    QByteArray h(18, '\0');
    h[1] = char(colourMapType);
    h[2] = char(imageType);
    // The colour-map length is little-endian at bytes 5–6. For example, 300 is stored as 0x2C then
    // 0x01.
    h[5] = char(mapLength & 0xFF);
    h[6] = char(mapLength >> 8);
    h[7] = char(mapEntryBits);
    // Width (12–13) and height (14–15) are also little-endian. The default 4 × 3 gives bytes 4, 0,
    // 3, 0.
    h[12] = char(width & 0xFF);
    h[13] = char(width >> 8);
    h[14] = char(height & 0xFF);
    h[15] = char(height >> 8);
    // Bits per pixel sit at byte 16. The rows pair this value with the image type, for example 8
    // with type 1, or 15, 24 and 32 with type 2.
    h[16] = char(pixelBits);
    return h;
}

// Gives a TGA header with colour-map type 1 and 16 map entries of 24 bits, an 8-bit index and 4 ×
// 3 pixels. The "tga type 1" and "tga type 9" rows then vary only the image type.
QByteArray colourMappedTga(int imageType) { return tgaHeader(imageType, 8, 4, 3, 1, 16, 24); }

// A JPEG start marker at the given offset, after filler no other rule matches.
QByteArray jpegMarkerAt(int offset, int markerBytes = 3)
{
    // The filler is offset bytes of 'x', so the marker's first byte sits at exactly that offset.
    // For example, jpegMarkerAt(99) is 99 + 3 + 16 = 118 bytes with 0xFF at index 99.
    QByteArray body(offset, 'x');
    // left(markerBytes) cuts the marker to its first bytes. The 16 trailing zeros are added only
    // for the full three-byte marker, so a two-byte marker ends the body right after FF D8.
    return body + bytes({0xFF, 0xD8, 0xFF}).left(markerBytes) + QByteArray(markerBytes == 3 ? 16 : 0, '\0');
}

// These are the 12 bytes the "jp2 signature box" rows treat as Jp2. Cut to 11 bytes, the same row
// expects Unknown, so all 12 bytes must be present.
const QByteArray jp2Signature = bytes({0, 0, 0, 0x0C, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A});

// gtest accepts only letters, digits and underscores in parameter names, so every other character
// becomes '_'. For example, "tga type 2 15-bit" becomes "tga_type_2_15_bit". The cast to unsigned
// char keeps std::isalnum defined for bytes above 127.
std::string testName(std::string name)
{
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return name;
}

// One row of the table: a body handed whole to recognisePicture and the single format it must
// yield.
struct RecognitionCase {
    std::string name;
    QByteArray body;
    PictureFormat expected;
};

// Each row is checked on its own, so the order of rows does not matter. Rows from different
// formats never share a body here; shared bodies are in orderCases.
std::vector<RecognitionCase> recognitionCases()
{
    return {
        // GIF
        {"gif87a", text("GIF87a") + QByteArray(20, '\0'), PictureFormat::Gif},
        {"gif89a", text("GIF89a") + QByteArray(20, '\0'), PictureFormat::Gif},
        {"gif text page", text("GIF images are not kept here.\r\n"), PictureFormat::Gif},
        {"gi only", text("GI"), PictureFormat::Unknown},
        {"gif lower case", text("gif89a"), PictureFormat::Unknown},
        // BMP
        {"bmp header", text("BM") + QByteArray(52, '\0'), PictureFormat::Bmp},
        {"four-byte bm", text("BM\0\0"), PictureFormat::Bmp},
        {"bm only", text("BM"), PictureFormat::Bmp},
        {"b only", text("B"), PictureFormat::Unknown},
        // PCX
        {"pcx version 5", bytes({0x0A, 5, 1, 8}) + QByteArray(124, '\0'), PictureFormat::Pcx},
        {"pcx version 0", bytes({0x0A, 0}), PictureFormat::Pcx},
        {"pcx version 6", bytes({0x0A, 6, 1, 8}) + QByteArray(124, '\0'), PictureFormat::Unknown},
        {"pcx manufacturer only", bytes({0x0A}), PictureFormat::Unknown},
        // TIFF: the byte-order mark alone decides
        {"tiff little-endian", bytes({'I', 'I', 42, 0, 8, 0, 0, 0}), PictureFormat::Tiff},
        {"tiff big-endian", bytes({'M', 'M', 0, 42, 0, 0, 0, 8}), PictureFormat::Tiff},
        {"mm text page", text("MMS streaming is down"), PictureFormat::Tiff},
        {"mixed byte order", text("IM*\0"), PictureFormat::Unknown},
        // PNG
        {"png signature", bytes({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13}), PictureFormat::Png},
        {"png signature cut", bytes({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A}), PictureFormat::Unknown},
        {"png with unix line end", bytes({0x89, 'P', 'N', 'G', 0x0A, 0x1A, 0x0A, 0}), PictureFormat::Unknown},
        // ICO and CUR
        {"icon directory", bytes({0, 0, 1, 0, 1, 0}), PictureFormat::Ico},
        {"icon directory of 300", bytes({0, 0, 1, 0, 0x2C, 0x01}), PictureFormat::Ico},
        {"icon directory empty", bytes({0, 0, 1, 0, 0, 0}), PictureFormat::Unknown},
        {"icon reserved word set", bytes({1, 0, 1, 0, 1, 0}), PictureFormat::Unknown},
        {"icon directory cut", bytes({0, 0, 1, 0, 1}), PictureFormat::Unknown},
        {"cursor directory", bytes({0, 0, 2, 0, 1, 0}), PictureFormat::Cur},
        {"directory of type 3", bytes({0, 0, 3, 0, 1, 0}), PictureFormat::Unknown},
        // TGA
        {"tga type 1", colourMappedTga(1), PictureFormat::Tga},
        {"tga type 9", colourMappedTga(9), PictureFormat::Tga},
        {"tga type 1 16-bit index", tgaHeader(1, 16, 4, 3, 1, 300, 32), PictureFormat::Tga},
        {"tga type 2 24-bit", tgaHeader(2, 24), PictureFormat::Tga},
        {"tga type 2 15-bit", tgaHeader(2, 15), PictureFormat::Tga},
        {"tga type 10 32-bit", tgaHeader(10, 32), PictureFormat::Tga},
        {"tga type 2 with a colour map", tgaHeader(2, 24, 4, 3, 1, 2, 24), PictureFormat::Tga},
        {"tga type 3", tgaHeader(3, 8), PictureFormat::Tga},
        {"tga type 11", tgaHeader(11, 16), PictureFormat::Tga},
        {"tga type 0 (no image)", tgaHeader(0, 24), PictureFormat::Unknown},
        {"tga type 4", tgaHeader(4, 24), PictureFormat::Unknown},
        {"tga type 12", tgaHeader(12, 24), PictureFormat::Unknown},
        {"tga type 32 (Huffman)", tgaHeader(32, 8, 4, 3, 1, 16, 24), PictureFormat::Unknown},
        {"tga colour-map type 2", tgaHeader(2, 24, 4, 3, 2), PictureFormat::Unknown},
        {"tga type 1 without a map", tgaHeader(1, 8), PictureFormat::Unknown},
        {"tga map of no entries", tgaHeader(1, 8, 4, 3, 1, 0, 24), PictureFormat::Unknown},
        {"tga map of 8-bit entries", tgaHeader(1, 8, 4, 3, 1, 16, 8), PictureFormat::Unknown},
        {"tga type 1 24-bit index", tgaHeader(1, 24, 4, 3, 1, 16, 24), PictureFormat::Unknown},
        {"tga type 2 8-bit", tgaHeader(2, 8), PictureFormat::Unknown},
        {"tga type 3 24-bit", tgaHeader(3, 24), PictureFormat::Unknown},
        {"tga zero width", tgaHeader(2, 24, 0, 3), PictureFormat::Unknown},
        {"tga zero height", tgaHeader(2, 24, 4, 0), PictureFormat::Unknown},
        {"tga header cut", tgaHeader(2, 24).left(17), PictureFormat::Unknown},
        // PBM, PGM, PPM
        {"p1", text("P1\n2 2\n0 1\n1 0\n"), PictureFormat::Pnm},
        {"p4", text("P4 8 1 ") + bytes({0x55}), PictureFormat::Pnm},
        {"p5 with comments", text("P5\n# made by hand\n#second\r\n3\t2\n255\n"), PictureFormat::Pnm},
        {"p6 comment between numbers", text("P6 640#w\n400 255\n"), PictureFormat::Pnm},
        {"p6 no maxval yet", text("P6\n640 400"), PictureFormat::Pnm},
        {"p7", text("P7\nWIDTH 2\n"), PictureFormat::Unknown},
        {"p0", text("P0\n2 2\n"), PictureFormat::Unknown},
        {"p6 zero width", text("P6\n0 2\n255\n"), PictureFormat::Unknown},
        {"p6 zero height", text("P6\n2 00\n255\n"), PictureFormat::Unknown},
        {"p6 negative width", text("P6\n-2 2\n255\n"), PictureFormat::Unknown},
        {"p6 plus sign", text("P6\n+2 2\n255\n"), PictureFormat::Unknown},
        {"p6 width past 64 bits", text("P6 99999999999999999999999 2\n255\n"), PictureFormat::Pnm},
        {"p6 zeros past 64 bits", text("P6 000000000000000000000000 2\n255\n"), PictureFormat::Unknown},
        {"p6 no height", text("P6\n2 "), PictureFormat::Unknown},
        {"p6 no space after magic", text("P62 2\n255\n"), PictureFormat::Unknown},
        {"p6 letters for width", text("P6 wide 2\n"), PictureFormat::Unknown},
        {"word starting with p", text("Please log in"), PictureFormat::Unknown},
        // JPEG: FF D8 FF starting at any of offsets 0..99
        {"jpeg at 0", jpegMarkerAt(0), PictureFormat::Jpeg},
        {"jpeg at 37", jpegMarkerAt(37), PictureFormat::Jpeg},
        {"jpeg at 99", jpegMarkerAt(99), PictureFormat::Jpeg},
        {"jpeg at 99 ending there", jpegMarkerAt(99).left(102), PictureFormat::Jpeg},
        {"jpeg at 99 cut to 2 bytes", jpegMarkerAt(99, 2), PictureFormat::Unknown},
        {"jpeg at 100", jpegMarkerAt(100), PictureFormat::Unknown},
        {"ff d8 fe", bytes({0xFF, 0xD8, 0xFE, 0xFF}), PictureFormat::Unknown},
        // JPEG 2000
        {"jp2 signature box", jp2Signature + QByteArray(20, '\0'), PictureFormat::Jp2},
        {"jp2 signature box cut", jp2Signature.left(11), PictureFormat::Unknown},
        {"j2k soc then siz", bytes({0xFF, 0x4F, 0xFF, 0x51, 0, 0x29}), PictureFormat::J2k},
        {"j2k soc then cod", bytes({0xFF, 0x4F, 0xFF, 0x52, 0, 0x0C}), PictureFormat::Unknown},
        // Nothing the table knows
        {"empty body", QByteArray(), PictureFormat::Unknown},
        {"html page", text("<html><body>Session expired</body></html>"), PictureFormat::Unknown},
        {"windows metafile", bytes({0xD7, 0xCD, 0xC6, 0x9A, 0, 0}) + QByteArray(40, '\0'), PictureFormat::Unknown},
        {"webp", text("RIFF\x10\0\0\0WEBPVP8 "), PictureFormat::Unknown},
    };
}

// gtest finds this overload by argument-dependent lookup in the same namespace as the type. A
// failing row is then reported by its name instead of a dump of its bytes.
void PrintTo(const RecognitionCase& c, std::ostream* os) { *os << c.name; }

class Recognition : public ::testing::TestWithParam<RecognitionCase> {};

// One expectation per row: the body is passed as it is, with no length or offset adjustment.
TEST_P(Recognition, FirstMatchingRuleDecides)
{
    const RecognitionCase& c = GetParam();
    EXPECT_EQ(pictures::recognisePicture(c.body), c.expected);
}

// The generator turns each row's name into the test's suffix after "Table/". gtest needs these
// suffixes to be unique, so two rows must not reduce to the same string.
INSTANTIATE_TEST_SUITE_P(Table, Recognition, ::testing::ValuesIn(recognitionCases()),
                         [](const ::testing::TestParamInfo<RecognitionCase>& info) {
                             return testName(info.param.name);
                         });

// Bodies two rules fit. Each case also breaks the earlier format's mark in a
// way the later rule does not look at, to show the later rule really matches.
struct OrderCase {
    // The row name, passed through testName like the recognition rows.
    std::string name;
    // A body that both formats' rules accept, kept unmodified for the first expectation.
    QByteArray body;
    int markOffset;   // a byte of the earlier format's mark ...
    char brokenMark;  // ... and a value that spoils it
    // The format recognisePicture must return for the body as given, since its rule runs first.
    PictureFormat earlier;
    // The format expected once the earlier mark is spoiled. This shows the later rule matches on
    // its own and does not depend on the spoiled byte.
    PictureFormat later;
};

// Each case names a single byte to overwrite, so the spoiled byte must be one the later rule
// ignores.
std::vector<OrderCase> orderCases()
{
    // A PCX header (version 1, RLE, 8 bits) whose bytes also make a
    // colour-mapped TGA header: 16 entries of 24 bits, 4 x 3 pixels of 8 bits.
    QByteArray pcxLikeTga = bytes({0x0A, 0x01, 0x01, 0x08, 0, 0x10, 0x00, 24}) + QByteArray(120, '\0');
    // Offsets 12, 14 and 16 are the low bytes of TGA width, height and pixel depth, as in
    // tgaHeader. The PCX rows only look at the first bytes, so these leave the PCX reading intact.
    pcxLikeTga[12] = 4;
    pcxLikeTga[14] = 3;
    pcxLikeTga[16] = 8;
    // A cursor directory of one entry whose bytes also make a true-colour TGA header.
    QByteArray cursorLikeTga = tgaHeader(2, 24);
    // tgaHeader leaves bytes 0–1 zero and puts type 2 at byte 2, so setting byte 4 makes the first
    // six bytes 0, 0, 2, 0, 1, 0, as in the "cursor directory" row. Byte 0 is then TGA's id
    // length, which the case overwrites with 1 to spoil the cursor's reserved word.
    cursorLikeTga[4] = 1;
    // An icon directory is never also a TGA header: its type 1 reads as TGA's
    // colour-mapped type, which needs colour-map type 1 where the icon has 0.

    return {
        {"gif before jpeg", text("GIF89a") + jpegMarkerAt(4), 0, 'g', PictureFormat::Gif, PictureFormat::Jpeg},
        {"bmp before jpeg", text("BM") + jpegMarkerAt(0), 1, 'N', PictureFormat::Bmp, PictureFormat::Jpeg},
        {"tiff before jpeg", text("MM") + jpegMarkerAt(10), 1, 'N', PictureFormat::Tiff, PictureFormat::Jpeg},
        {"pcx before tga", pcxLikeTga, 0, 0x0B, PictureFormat::Pcx, PictureFormat::Tga},
        {"cursor before tga", cursorLikeTga, 0, 0x01, PictureFormat::Cur, PictureFormat::Tga},
        {"icon before jpeg", bytes({0, 0, 1, 0, 1, 0}) + jpegMarkerAt(16), 1, 1, PictureFormat::Ico,
         PictureFormat::Jpeg},
        {"tga before jpeg", tgaHeader(2, 24) + jpegMarkerAt(10), 16, 7, PictureFormat::Tga, PictureFormat::Jpeg},
        {"pnm before jpeg", text("P5 4 4 255\n") + jpegMarkerAt(0), 1, '9', PictureFormat::Pnm, PictureFormat::Jpeg},
        {"jpeg before jp2", jp2Signature + jpegMarkerAt(8), 21, 0x00, PictureFormat::Jpeg, PictureFormat::Jp2},
    };
}

// Same lookup as the other PrintTo: failures show the case name.
void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }

class RecognitionOrder : public ::testing::TestWithParam<OrderCase> {};

// Two expectations on one body: unchanged, the earlier rule wins. With one byte replaced, the
// later rule must take over.
TEST_P(RecognitionOrder, EarlierRuleWins)
{
    const OrderCase& c = GetParam();
    EXPECT_EQ(pictures::recognisePicture(c.body), c.earlier);
    // GetParam gives a const reference, so a copy is needed before one byte can change. markOffset
    // must lie within the body.
    QByteArray broken = c.body;
    broken[c.markOffset] = c.brokenMark;
    EXPECT_EQ(pictures::recognisePicture(broken), c.later);
}

// Shares the "Table" prefix with the recognition suite. The suite names differ, so the full test
// names stay unique.
INSTANTIATE_TEST_SUITE_P(Table, RecognitionOrder, ::testing::ValuesIn(orderCases()),
                         [](const ::testing::TestParamInfo<OrderCase>& info) { return testName(info.param.name); });

}  // namespace
