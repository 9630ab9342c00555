#include "pictures/PictureFormat.h"

#include "JpegStart.h"
#include "PictureBytes.h"

#include <QByteArrayView>

#include <algorithm>
#include <charconv>
#include <cstdint>

namespace pictures {

namespace {

bool isGif(const PictureBytes& b) { return b.holds(0, "GIF", 3); }
bool isBmp(const PictureBytes& b) { return b.holds(0, "BM", 2); }
bool isPcx(const PictureBytes& b) { return b.has(0, 2) && b.byte(0) == 0x0A && b.byte(1) <= 5; }
bool isTiff(const PictureBytes& b) { return b.holds(0, "II", 2) || b.holds(0, "MM", 2); }
bool isPng(const PictureBytes& b) { return b.holds(0, "\x89PNG\r\n\x1A\n", 8); }

// Icon and cursor directories: reserved word 0, the type, at least one entry.
bool isIconDirectory(const PictureBytes& b, int type)
{
    return b.has(0, 6) && b.le16(0) == 0 && b.le16(2) == type && b.le16(4) >= 1;
}
bool isIco(const PictureBytes& b) { return isIconDirectory(b, 1); }
bool isCur(const PictureBytes& b) { return isIconDirectory(b, 2); }

// TGA has no signature, so its 18-byte header has to look sensible:
// - colour-map type 0 or 1; image type 1, 2, 3, 9, 10 or 11;
// - colour-mapped types (1, 9) carry a colour map and 8- or 16-bit indices;
// - a colour map, when present, has at least one entry of 15, 16, 24 or 32 bits;
// - true-colour types (2, 10) have 15, 16, 24 or 32 bits a pixel, grey types
//   (3, 11) 8 or 16;
// - width and height are not zero.
bool isTga(const PictureBytes& b)
{
    if (!b.has(0, 18))
        return false;
    const int colourMapType = b.byte(1);
    const int imageType = b.byte(2);
    const int mapEntryBits = b.byte(7);
    const int pixelBits = b.byte(16);
    if (colourMapType > 1)
        return false;
    if (colourMapType == 1
        && (b.le16(5) == 0 || (mapEntryBits != 15 && mapEntryBits != 16 && mapEntryBits != 24 && mapEntryBits != 32)))
        return false;
    bool depthFits = false;
    switch (imageType & ~8) {
    case 1:
        depthFits = colourMapType == 1 && (pixelBits == 8 || pixelBits == 16);
        break;
    case 2:
        depthFits = pixelBits == 15 || pixelBits == 16 || pixelBits == 24 || pixelBits == 32;
        break;
    case 3:
        depthFits = pixelBits == 8 || pixelBits == 16;
        break;
    default:
        return false;
    }
    return depthFits && b.le16(12) > 0 && b.le16(14) > 0;
}

// Netpbm: "P1".."P6", then width and height as decimal numbers, each after
// whitespace and any "#" comments running to the end of a line.
class PnmHeaderScanner {
public:
    explicit PnmHeaderScanner(const PictureBytes& b)
        : pos(reinterpret_cast<const char*>(b.data()) + 2),
          end(reinterpret_cast<const char*>(b.data()) + b.size())
    {}

    bool skipSeparators()
    {
        const char* start = pos;
        while (pos < end) {
            if (*pos == '#') {
                while (pos < end && *pos != '\n' && *pos != '\r')
                    ++pos;
            } else if (*pos == ' ' || (*pos >= '\t' && *pos <= '\r')) {
                ++pos;
            } else {
                break;
            }
        }
        return pos > start;
    }

    // A positive decimal number; one too large for any picture still counts.
    bool readPositive()
    {
        std::uint64_t value = 0;
        const auto [next, error] = std::from_chars(pos, end, value);
        pos = next;
        return error == std::errc::result_out_of_range || (error == std::errc() && value > 0);
    }

private:
    const char* pos;
    const char* end;
};

bool isPnm(const PictureBytes& b)
{
    if (!b.has(0, 2) || b.byte(0) != 'P' || b.byte(1) < '1' || b.byte(1) > '6')
        return false;
    PnmHeaderScanner scan(b);
    return scan.skipSeparators() && scan.readPositive() && scan.skipSeparators() && scan.readPositive();
}

bool isJp2(const PictureBytes& b) { return b.holds(0, "\x00\x00\x00\x0CjP  \r\n\x87\n", 12); }
bool isJ2k(const PictureBytes& b) { return b.holds(0, "\xFF\x4F\xFF\x51", 4); }

}  // namespace

qsizetype jpegStart(const QByteArray& body)
{
    // The marker may start at any of the first 100 positions, so it ends by byte 102.
    return QByteArrayView(body).first(std::min<qsizetype>(body.size(), 102)).indexOf("\xFF\xD8\xFF");
}

// The rules in the order they are tried; the first match decides.
PictureFormat recognisePicture(const QByteArray& body)
{
    const PictureBytes b(body);
    if (isGif(b))  // "GIF" at the start
        return PictureFormat::Gif;
    if (isBmp(b))  // "BM" at the start
        return PictureFormat::Bmp;
    if (isPcx(b))  // 0A, then a version byte of at most 5
        return PictureFormat::Pcx;
    if (isTiff(b))  // "II" or "MM" at the start
        return PictureFormat::Tiff;
    if (isPng(b))  // the 8-byte PNG signature
        return PictureFormat::Png;
    if (isIco(b))  // icon directory: 0, type 1, count >= 1
        return PictureFormat::Ico;
    if (isCur(b))  // cursor directory: 0, type 2, count >= 1
        return PictureFormat::Cur;
    if (isTga(b))  // a sensible TGA header (see isTga)
        return PictureFormat::Tga;
    if (isPnm(b))  // "P1".."P6" with positive width and height
        return PictureFormat::Pnm;
    if (jpegStart(body) >= 0)  // FF D8 FF starting at offset 0..99
        return PictureFormat::Jpeg;
    if (isJp2(b))  // the JP2 signature box
        return PictureFormat::Jp2;
    if (isJ2k(b))  // SOC marker, then the SIZ marker
        return PictureFormat::J2k;
    return PictureFormat::Unknown;
}

}  // namespace pictures
