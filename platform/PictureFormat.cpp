#include "PictureFormat.h"

#include "PictureBytes.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace platform {

namespace {

using Bytes = const QByteArray&;

bool startsWith(Bytes b, const char* prefix, int length)
{
    return b.size() >= length && std::memcmp(b.constData(), prefix, length) == 0;
}

bool isGif(Bytes b) { return startsWith(b, "GIF", 3); }
bool isBmp(Bytes b) { return startsWith(b, "BM", 2); }
bool isPcx(Bytes b) { return b.size() >= 2 && byteAt(b, 0) == 0x0A && byteAt(b, 1) <= 5; }
bool isTiff(Bytes b) { return startsWith(b, "II", 2) || startsWith(b, "MM", 2); }
bool isPng(Bytes b) { return startsWith(b, "\x89PNG\r\n\x1A\n", 8); }

// Icon and cursor directories: reserved word 0, the type, at least one entry.
bool isIconDirectory(Bytes b, int type)
{
    return b.size() >= 6 && le16(b, 0) == 0 && le16(b, 2) == type && le16(b, 4) >= 1;
}
bool isIco(Bytes b) { return isIconDirectory(b, 1); }
bool isCur(Bytes b) { return isIconDirectory(b, 2); }

// TGA has no signature, so its 18-byte header has to look sensible:
// - colour-map type 0 or 1; image type 1, 2, 3, 9, 10 or 11;
// - colour-mapped types (1, 9) carry a colour map and 8- or 16-bit indices;
// - a colour map, when present, has at least one entry of 15, 16, 24 or 32 bits;
// - true-colour types (2, 10) have 15, 16, 24 or 32 bits a pixel, grey types
//   (3, 11) 8 or 16;
// - width and height are not zero.
bool isTga(Bytes b)
{
    if (b.size() < 18)
        return false;
    const int colourMapType = byteAt(b, 1);
    const int imageType = byteAt(b, 2);
    const int mapEntryBits = byteAt(b, 7);
    const int pixelBits = byteAt(b, 16);
    if (colourMapType > 1)
        return false;
    if (colourMapType == 1
        && (le16(b, 5) == 0
            || (mapEntryBits != 15 && mapEntryBits != 16 && mapEntryBits != 24 && mapEntryBits != 32)))
        return false;
    bool depthFits = false;
    switch (imageType & ~8) {
    case 1: depthFits = colourMapType == 1 && (pixelBits == 8 || pixelBits == 16); break;
    case 2: depthFits = pixelBits == 15 || pixelBits == 16 || pixelBits == 24 || pixelBits == 32; break;
    case 3: depthFits = pixelBits == 8 || pixelBits == 16; break;
    default: return false;
    }
    return depthFits && le16(b, 12) > 0 && le16(b, 14) > 0;
}

// Netpbm: "P1".."P6", then width and height as decimal numbers, each after
// whitespace and any "#" comments running to the end of a line.
class PnmHeaderScanner {
public:
    explicit PnmHeaderScanner(Bytes b) : body(b) {}

    bool skipSeparators()
    {
        const int start = pos;
        while (pos < body.size()) {
            const char c = body[pos];
            if (c == '#') {
                while (pos < body.size() && body[pos] != '\n' && body[pos] != '\r')
                    ++pos;
            } else if (c == ' ' || (c >= '\t' && c <= '\r')) {
                ++pos;
            } else {
                break;
            }
        }
        return pos > start;
    }

    // A positive decimal number; huge values saturate rather than wrap.
    bool readPositive()
    {
        std::int64_t value = 0;
        const int start = pos;
        while (pos < body.size() && body[pos] >= '0' && body[pos] <= '9') {
            if (value < INT32_MAX)
                value = value * 10 + (body[pos] - '0');
            ++pos;
        }
        return pos > start && value > 0;
    }

    int pos = 2;

private:
    Bytes body;
};

bool isPnm(Bytes b)
{
    if (b.size() < 2 || b[0] != 'P' || b[1] < '1' || b[1] > '6')
        return false;
    PnmHeaderScanner scan(b);
    return scan.skipSeparators() && scan.readPositive() && scan.skipSeparators() && scan.readPositive();
}

bool isJpeg(Bytes b) { return jpegStartOffset(b) >= 0; }
bool isJp2(Bytes b) { return startsWith(b, "\x00\x00\x00\x0CjP  \r\n\x87\n", 12); }
bool isJ2k(Bytes b) { return startsWith(b, "\xFF\x4F\xFF\x51", 4); }

struct FormatRule {
    PictureFormat format;
    const char* name;
    bool (*matches)(Bytes);
};

// The order of the rules is the order they are tried in; the first match decides.
constexpr FormatRule formatRules[] = {
    {PictureFormat::Gif, "gif", isGif},   // "GIF" at the start
    {PictureFormat::Bmp, "bmp", isBmp},   // "BM" at the start
    {PictureFormat::Pcx, "pcx", isPcx},   // 0A, then a version byte of at most 5
    {PictureFormat::Tiff, "tiff", isTiff}, // "II" or "MM" at the start
    {PictureFormat::Png, "png", isPng},   // the 8-byte PNG signature
    {PictureFormat::Ico, "ico", isIco},   // icon directory: 0, type 1, count >= 1
    {PictureFormat::Cur, "cur", isCur},   // cursor directory: 0, type 2, count >= 1
    {PictureFormat::Tga, "tga", isTga},   // a sensible TGA header (see isTga)
    {PictureFormat::Pnm, "pnm", isPnm},   // "P1".."P6" with positive width and height
    {PictureFormat::Jpeg, "jpeg", isJpeg}, // FF D8 FF starting at offset 0..99
    {PictureFormat::Jp2, "jp2", isJp2},   // the JP2 signature box
    {PictureFormat::J2k, "j2k", isJ2k},   // SOC marker, then the SIZ marker
};

} // namespace

int jpegStartOffset(const QByteArray& body)
{
    const int lastStart = static_cast<int>(std::min<qsizetype>(99, body.size() - 3));
    for (int i = 0; i <= lastStart; ++i) {
        if (byteAt(body, i) == 0xFF && byteAt(body, i + 1) == 0xD8 && byteAt(body, i + 2) == 0xFF)
            return i;
    }
    return -1;
}

PictureFormat recognisePicture(const QByteArray& body)
{
    for (const FormatRule& rule : formatRules) {
        if (rule.matches(body))
            return rule.format;
    }
    return PictureFormat::Unknown;
}

const char* pictureFormatName(PictureFormat format)
{
    for (const FormatRule& rule : formatRules) {
        if (rule.format == format)
            return rule.name;
    }
    return "unknown";
}

} // namespace platform
