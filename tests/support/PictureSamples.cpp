/*
 * Builds picture samples byte by byte for the decoder tests and the decode benchmark. Small put
 * helpers append little- or big-endian fields and colours, and each format writer lays out a
 * header, then pixel data coded by the local LZW, TGA RLE or PCX RLE routines. Writers of indexed
 * formats first pass the picture through toPalette. JPEG 2000 goes through OpenJPEG, whose stream
 * writes into an OutputStream through three memory callbacks. graphSamples draws one graph and
 * pairs each format's bytes with the image a faithful decoder should give.
 */
#include "support/PictureSamples.h"

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>
#include <QtEndian>
#include <openjpeg.h>

#include <cstring>
#include <memory>
#include <unordered_map>

namespace testing_support {

namespace {

// Low byte first, and only the low 16 bits of v: putLe16(out, 0x1234) appends 0x34 then 0x12.
void putLe16(QByteArray& out, int v) { out.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF)); }
// Low half first, so 0x11223344 is appended as 44 33 22 11.
void putLe32(QByteArray& out, quint32 v) { putLe16(out, int(v & 0xFFFF)), putLe16(out, int(v >> 16)); }
// High byte first, for the big-endian TIFF.
void putBe16(QByteArray& out, int v) { out.append(char((v >> 8) & 0xFF)).append(char(v & 0xFF)); }
void putBe32(QByteArray& out, quint32 v) { putBe16(out, int(v >> 16)), putBe16(out, int(v & 0xFFFF)); }
void putRgb(QByteArray& out, QRgb c) { out.append(char(qRed(c))).append(char(qGreen(c))).append(char(qBlue(c))); }
void putBgr(QByteArray& out, QRgb c) { out.append(char(qBlue(c))).append(char(qGreen(c))).append(char(qRed(c))); }

// Overwrites two bytes in place without growing the array, so pos + 2 must already lie within out.
void putLe16At(QByteArray& out, int pos, int v) { qToLittleEndian<quint16>(quint16(v), out.data() + pos); }

// Indices beyond the colour table give 0, so tables padded out to a power of two (GIF) or to 16
// and 256 entries (PCX) end in zeros.
QRgb colourAt(const QImage& indexed, int index) { return index < indexed.colorCount() ? indexed.color(index) : 0; }

// LZW codes of 8-bit indices: the code width grows with the table, and a
// clear code starts it afresh when it is full.
QByteArray lzw(const QImage& indexed)
{
    // Pending bits sit least significant first in bits; each put ORs the code in above the
    // bitCount bits held, then writes out whole bytes.
    QByteArray out;
    quint32 bits = 0;
    int bitCount = 0;
    int codeSize = 9;
    const auto put = [&](int code) {
        bits |= quint32(code) << bitCount;
        // Example: the first put(256) at width 9 gives bits 0x100 and bitCount 9, writes 0x00 and
        // keeps bits 1 and bitCount 1.
        for (bitCount += codeSize; bitCount >= 8; bitCount -= 8, bits >>= 8)
            out.append(char(bits & 0xFF));
    };
    // The key is a prefix code (below 4096) shifted over the next 8-bit index; the value is the
    // code of that longer string.
    std::unordered_map<int, int> table;
    // Codes 256 and 257 are the clear and end codes, so the first free code is 258.
    int nextCode = 258;
    put(256);
    // -1 only before the first pixel of the whole picture; rows are not separated, so strings run
    // on from one row into the next.
    int prefix = -1;
    for (int y = 0; y < indexed.height(); ++y) {
        const uchar* row = indexed.constScanLine(y);
        for (int x = 0; x < indexed.width(); ++x) {
            const int k = row[x];
            if (prefix < 0) {
                prefix = k;
                continue;
            }
            // While the current string plus k is known, keep extending it.
            const auto found = table.find(prefix << 8 | k);
            if (found != table.end()) {
                prefix = found->second;
                continue;
            }
            // Emit the longest known string, then record it extended by k.
            put(prefix);
            if (nextCode < 4096) {
                // The width grows once nextCode reaches 1 << codeSize: at width 9 and nextCode 512
                // the width becomes 10 before entry 512 is added, so the next put uses 10 bits.
                if (nextCode == (1 << codeSize))
                    ++codeSize;
                table.emplace(prefix << 8 | k, nextCode++);
            } else {
                put(256);
                table.clear();
                nextCode = 258;
                codeSize = 9;
            }
            // The unmatched index starts the next string.
            prefix = k;
        }
    }
    put(prefix);
    put(257);
    // The last partial byte goes out with its unused high bits zero.
    if (bitCount > 0)
        out.append(char(bits & 0xFF));
    return out;
}

// TGA RLE over the whole pixel stream: runs of equal pixels become run
// packets, anything else raw packets, 128 pixels a packet at most.
QByteArray tgaRle(const QByteArray& pixels, int pixelBytes)
{
    // Whole pixels only; a trailing partial pixel is ignored.
    const int count = int(pixels.size() / pixelBytes);
    const auto same = [&](int a, int b) {
        return std::memcmp(pixels.constData() + a * pixelBytes, pixels.constData() + b * pixelBytes, size_t(pixelBytes))
            == 0;
    };
    QByteArray out;
    for (int i = 0; i < count;) {
        int run = 1;
        while (i + run < count && run < 128 && same(i + run, i))
            ++run;
        if (run > 1) {
            // A run packet's header is 0x80 | (n - 1): five equal pixels give 0x84 followed by one
            // pixel.
            out.append(char(0x80 | (run - 1))).append(pixels.mid(qsizetype(i) * pixelBytes, pixelBytes));
            i += run;
            continue;
        }
        int raw = 1;
        // A raw packet grows while the next pixel differs from the one after it, stopping before a
        // pair that can start a run. Example: A B C C gives raw packet 0x01 A B, then run packet
        // 0x81 C.
        while (i + raw < count && raw < 128 && (i + raw + 1 >= count || !same(i + raw, i + raw + 1)))
            ++raw;
        out.append(char(raw - 1)).append(pixels.mid(qsizetype(i) * pixelBytes, qsizetype(raw) * pixelBytes));
        i += raw;
    }
    return out;
}

void putTgaPixel(QByteArray& out, const QImage& image, const TgaLayout& layout, int x, int y)
{
    const QRgb c = image.pixel(x, y);
    // Clearing bit 3 makes the RLE types 9, 10 and 11 share the pixel layout of 1, 2 and 3.
    switch (layout.imageType & ~8) {
    case 1:
        // Colour-mapped: one index byte, so the image must be indexed.
        out.append(char(image.pixelIndex(x, y)));
        break;
    case 3:
        out.append(char(qGray(c)));
        if (layout.pixelBits == 16)
            out.append(char(qAlpha(c)));
        break;
    default:
        if (layout.pixelBits == 16 || layout.pixelBits == 15) {
            // 5-5-5 in a little-endian 16-bit word with the top bit clear; white gives 0x7FFF.
            putLe16(out, (qRed(c) >> 3) << 10 | (qGreen(c) >> 3) << 5 | qBlue(c) >> 3);
            break;
        }
        // Otherwise blue, green, red, with alpha added at 32 bits.
        putBgr(out, c);
        if (layout.pixelBits == 32)
            out.append(char(qAlpha(c)));
    }
}

// The colour of pixel x of a PCX indexed scan line, packed into its planes.
void putPcxIndex(QByteArray& line, const PcxLayout& layout, int bytesPerLine, int x, int index)
{
    // Plane p takes the bitsPerPixel bits of index starting at bit p * bitsPerPixel, placed most
    // significant first in its byte. Example: 1 bit, 4 planes, x = 3, index 5 ORs 0x10 into byte 0
    // of planes 0 and 2.
    const int mask = (1 << layout.bitsPerPixel) - 1;
    const int bit = x * layout.bitsPerPixel;
    for (int p = 0; p < layout.planes; ++p) {
        const int value = (index >> (p * layout.bitsPerPixel)) & mask;
        // Bits are ORed in, so the line must start zeroed.
        char& byte = line[p * bytesPerLine + bit / 8];
        byte = char(byte | value << (8 - layout.bitsPerPixel - bit % 8));
    }
}

QByteArray pcxRle(const QByteArray& data)
{
    // Runs of up to 63 equal bytes as a count byte (0xC0 | n) and the value; a
    // single byte with both top bits set needs a count of its own.
    QByteArray out;
    for (int i = 0; i < data.size();) {
        int run = 1;
        // The count has only the six low bits, so a run stops at 63. Example: 05 05 05 C1 becomes
        // C3 05 C1 C1.
        while (i + run < data.size() && run < 63 && data[i + run] == data[i])
            ++run;
        if (run > 1 || (uchar(data[i]) & 0xC0) == 0xC0)
            out.append(char(0xC0 | run));
        out.append(data[i]);
        i += run;
    }
    return out;
}

// OpenJPEG writing into memory.
struct OutputStream {
    // Grows to fit what OpenJPEG writes; pos is its current position and can move back through
    // seekMemory.
    QByteArray data;
    qint64 pos = 0;
};

OPJ_SIZE_T writeMemory(void* buffer, OPJ_SIZE_T count, void* user)
{
    auto* s = static_cast<OutputStream*>(user);
    // Writes past the end grow the buffer; writes behind it overwrite.
    if (s->pos + qint64(count) > s->data.size())
        s->data.resize(s->pos + qint64(count));
    std::memcpy(s->data.data() + s->pos, buffer, count);
    s->pos += qint64(count);
    return count;
}

// Skipping forward past the end extends the buffer with zeros.
OPJ_OFF_T skipMemory(OPJ_OFF_T count, void* user)
{
    auto* s = static_cast<OutputStream*>(user);
    s->pos += count;
    if (s->pos > s->data.size())
        s->data.resize(s->pos);
    return count;
}

OPJ_BOOL seekMemory(OPJ_OFF_T pos, void* user)
{
    // Only moves the position; a later write grows the buffer if it lands past the end.
    static_cast<OutputStream*>(user)->pos = pos;
    return OPJ_TRUE;
}

}  // namespace

// QBuffer writes straight into out; quality and progressive scan are handed to the writer as they
// stand.
QByteArray writeWithQt(const QImage& image, const char* format, int quality, bool progressive)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    writer.setProgressiveScanWrite(progressive);
    // qFatal ends the program, so a caller never gets an empty sample.
    if (!writer.write(image))
        qFatal("cannot write a %s sample: %s", format, qPrintable(writer.errorString()));
    return out;
}

QByteArray writeGif(const QImage& image)
{
    const QImage indexed = toPalette(image);
    // Example: 200 colours give tableBits 8 and a 256-entry table, the rest filled from colourAt
    // with zeros.
    int tableBits = 1;  // the global table holds 2 ^ tableBits colours
    while ((1 << tableBits) < indexed.colorCount())
        ++tableBits;
    QByteArray gif("GIF89a");
    putLe16(gif, indexed.width());
    putLe16(gif, indexed.height());
    // 0xF0 sets the global table flag and the colour resolution; the low three bits give the table
    // size as tableBits - 1; then background index and aspect ratio, both zero.
    gif.append(char(0xF0 | (tableBits - 1))).append('\0').append('\0');
    for (int i = 0; i < (1 << tableBits); ++i)
        putRgb(gif, colourAt(indexed, i));
    // Image descriptor: one image at the origin covering the whole screen.
    gif.append(char(0x2C));
    putLe16(gif, 0), putLe16(gif, 0), putLe16(gif, indexed.width()), putLe16(gif, indexed.height());
    gif.append('\0').append(char(8));  // no local table; LZW minimum code size 8
    const QByteArray data = lzw(indexed);
    // The LZW data goes in sub-blocks of at most 255 bytes, each led by its length; the zero byte
    // below ends them.
    for (int pos = 0; pos < data.size(); pos += 255) {
        const QByteArray block = data.mid(pos, 255);
        gif.append(char(block.size())).append(block);
    }
    gif.append('\0').append(char(0x3B));
    return gif;
}

QByteArray writeRle8Bmp(const QImage& image)
{
    const QImage indexed = toPalette(image);
    QByteArray pixels;
    // Bottom row first, as a BMP with a positive height stores it.
    for (int y = indexed.height() - 1; y >= 0; --y) {
        const uchar* row = indexed.constScanLine(y);
        for (int x = 0; x < indexed.width();) {
            int run = 1;
            // Only encoded runs, capped at 255 because the count is one byte; single pixels become
            // runs of 1.
            while (x + run < indexed.width() && run < 255 && row[x + run] == row[x])
                ++run;
            pixels.append(char(run)).append(char(row[x]));
            x += run;
        }
        pixels.append('\0').append('\0');  // end of line
    }
    pixels.append('\0').append(char(1));  // end of bitmap
    const int colours = indexed.colorCount();
    // File header 14, info header 40 and 4 bytes per palette entry: 256 colours put the pixels at
    // 1078.
    const quint32 pixelOffset = 14 + 40 + 4 * colours;
    QByteArray bmp("BM");
    putLe32(bmp, pixelOffset + quint32(pixels.size()));
    putLe32(bmp, 0);
    putLe32(bmp, pixelOffset);
    putLe32(bmp, 40);
    putLe32(bmp, indexed.width());
    putLe32(bmp, indexed.height());
    putLe16(bmp, 1);
    putLe16(bmp, 8);
    putLe32(bmp, 1);  // BI_RLE8
    putLe32(bmp, quint32(pixels.size()));
    putLe32(bmp, 2835), putLe32(bmp, 2835);
    putLe32(bmp, colours), putLe32(bmp, 0);
    for (int i = 0; i < colours; ++i)
        putBgr(bmp, indexed.color(i)), bmp.append('\0');
    return bmp + pixels;
}

QByteArray writeBigEndianTiff(const QImage& image)
{
    const int entries = 9;
    // Header 8, entry count 2, nine 12-byte entries and a 4-byte next-directory offset give 122,
    // where the three BitsPerSample values go; the pixels follow 6 bytes later at 128.
    const quint32 bitsOffset = 8 + 2 + entries * 12 + 4;
    const quint32 pixelOffset = bitsOffset + 6;
    const quint32 pixelBytes = quint32(image.width()) * image.height() * 3;
    QByteArray tiff("MM");
    putBe16(tiff, 42);
    putBe32(tiff, 8);
    putBe16(tiff, entries);
    // A SHORT value sits left-justified in the 4-byte field, followed by two zero bytes.
    const auto shortEntry = [&](int tag, int value) {
        putBe16(tiff, tag), putBe16(tiff, 3), putBe32(tiff, 1), putBe16(tiff, value), putBe16(tiff, 0);
    };
    const auto longEntry = [&](int tag, int type, quint32 count, quint32 value) {
        putBe16(tiff, tag), putBe16(tiff, type), putBe32(tiff, count), putBe32(tiff, value);
    };
    shortEntry(256, image.width());
    shortEntry(257, image.height());
    longEntry(258, 3, 3, bitsOffset);  // 8, 8, 8
    shortEntry(259, 1);                // no compression
    shortEntry(262, 2);                // RGB
    longEntry(273, 4, 1, pixelOffset);
    // Three samples a pixel; rows per strip equal to the height make one strip.
    shortEntry(277, 3);
    shortEntry(278, image.height());
    longEntry(279, 4, 1, pixelBytes);
    // A next-directory offset of 0 ends the directory list; the BitsPerSample array follows at
    // bitsOffset.
    putBe32(tiff, 0);
    putBe16(tiff, 8), putBe16(tiff, 8), putBe16(tiff, 8);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            putRgb(tiff, image.pixel(x, y));
    return tiff;
}

QByteArray writeIconWithPng(const QImage& image)
{
    const QByteArray png = writeWithQt(image, "png");
    QByteArray icon;
    // Reserved 0, type 1 (icon), one entry.
    putLe16(icon, 0), putLe16(icon, 1), putLe16(icon, 1);
    // Width and height of 0 mean 256 and over; no palette.
    icon.append(char(image.width() < 256 ? image.width() : 0)).append(char(image.height() < 256 ? image.height() : 0));
    icon.append('\0').append('\0');
    putLe16(icon, 1), putLe16(icon, 32);  // planes, bits a pixel
    putLe32(icon, quint32(png.size()));
    // The PNG follows the 6-byte header and the one 16-byte entry.
    putLe32(icon, 6 + 16);
    return icon + png;
}

QByteArray iconAsCursor(QByteArray icon, int hotSpotX, int hotSpotY)
{
    // The directory type at offset 2 becomes 2, a cursor.
    putLe16At(icon, 2, 2);
    // The entry starts at offset 6; its planes field (+4) and bit count (+6) take the hot spot.
    putLe16At(icon, 6 + 4, hotSpotX);
    putLe16At(icon, 6 + 6, hotSpotY);
    return icon;
}

QByteArray writeTga(const QImage& image, const TgaLayout& layout)
{
    const bool colourMapped = (layout.imageType & ~8) == 1;
    const QImage source = colourMapped ? toPalette(image) : image;
    // Colour-mapped types carry the palette; other types get four dummy entries when
    // unusedColourMap is set, else no map.
    const int mapLength = colourMapped ? source.colorCount() : layout.unusedColourMap ? 4 : 0;
    QByteArray tga;
    tga.append(char(3)).append(char(mapLength > 0 ? 1 : 0)).append(char(layout.imageType));  // 3-byte image ID
    // First map index 0, then the map length, then 24-bit entries.
    putLe16(tga, 0);
    putLe16(tga, mapLength);
    tga.append(char(mapLength > 0 ? 24 : 0));
    putLe16(tga, 0), putLe16(tga, 0);
    putLe16(tga, source.width()), putLe16(tga, source.height());
    tga.append(char(layout.pixelBits));
    // Descriptor bit 5 puts the top row first, bit 4 right-to-left; the low bits hold alphaBits.
    tga.append(char((layout.topOrigin ? 0x20 : 0) | (layout.rightToLeft ? 0x10 : 0) | layout.alphaBits));
    tga.append("ID!");
    for (int i = 0; i < mapLength; ++i)
        putBgr(tga, colourMapped ? source.color(i) : qRgb(0x33, 0x22, 0x11));  // an unused map holds anything

    QByteArray pixels;
    for (int row = 0; row < source.height(); ++row) {
        // Rows go out in file order, bottom row first unless topOrigin.
        const int y = layout.topOrigin ? row : source.height() - 1 - row;
        for (int col = 0; col < source.width(); ++col)
            putTgaPixel(pixels, source, layout, layout.rightToLeft ? source.width() - 1 - col : col, y);
    }
    if (layout.imageType & 8)
        return tga + tgaRle(pixels, int(pixels.size() / (qsizetype(source.width()) * source.height())));
    return tga + pixels;
}

QByteArray writePcx(const QImage& image, const PcxLayout& layout)
{
    // Only 8 bits in 3 or more planes is true colour; every other layout is indexed.
    const bool trueColour = layout.bitsPerPixel == 8 && layout.planes >= 3;
    const QImage source = trueColour ? image : toPalette(image);
    const int width = source.width();
    // Bytes per plane line: bits rounded up to bytes, then to an even count, plus the padding.
    // Width 5 at 4 bits: 20 bits, 3 bytes, 4.
    const int bytesPerLine = ((width * layout.bitsPerPixel + 7) / 8 + 1) / 2 * 2 + layout.extraLinePadding;
    QByteArray pcx(128, '\0');
    pcx[0] = 0x0A;
    pcx[1] = 5;
    pcx[2] = char(layout.rle ? 1 : 0);
    pcx[3] = char(layout.bitsPerPixel);
    // The window's corners are inclusive, so the right edge is 10 + width - 1.
    putLe16At(pcx, 4, 10);
    putLe16At(pcx, 6, 20);
    putLe16At(pcx, 8, 10 + width - 1);
    putLe16At(pcx, 10, 20 + source.height() - 1);
    for (int i = 0; i < 16 && !trueColour; ++i) {
        const QRgb c = colourAt(source, i);
        pcx[16 + 3 * i] = char(qRed(c)), pcx[17 + 3 * i] = char(qGreen(c)), pcx[18 + 3 * i] = char(qBlue(c));
    }
    pcx[65] = char(layout.planes);
    putLe16At(pcx, 66, bytesPerLine);
    pcx[68] = 1;

    QByteArray all;
    for (int y = 0; y < source.height(); ++y) {
        // A fresh zeroed line for each row, as putPcxIndex ORs its bits in.
        QByteArray line(layout.planes * bytesPerLine, '\0');
        for (int x = 0; x < width; ++x) {
            if (!trueColour) {
                putPcxIndex(line, layout, bytesPerLine, x, source.pixelIndex(x, y));
                continue;
            }
            const QRgb c = source.pixel(x, y);
            // Planes take red, green, blue, alpha in order; with 3 planes alpha is dropped.
            const int channels[] = {qRed(c), qGreen(c), qBlue(c), qAlpha(c)};
            for (int p = 0; p < layout.planes; ++p)
                line[p * bytesPerLine + x] = char(channels[p]);
        }
        // Each line is coded alone unless runsAcrossLines, where the whole stream is coded once
        // below so runs can span lines.
        all += layout.rle && !layout.runsAcrossLines ? pcxRle(line) : line;
    }
    pcx += layout.rle && layout.runsAcrossLines ? pcxRle(all) : all;
    // 8 bits in one plane: the 256-colour palette follows a 0x0C marker byte.
    if (layout.bitsPerPixel == 8 && layout.planes == 1) {
        pcx.append(char(0x0C));
        for (int i = 0; i < 256; ++i)
            putRgb(pcx, colourAt(source, i));
    }
    return pcx;
}

QByteArray writeJpeg2000(const QImage& image, Jpeg2000Container container)
{
    // Three 8-bit components at full resolution, red, green and blue, from zeroed parameters.
    opj_image_cmptparm_t components[3];
    std::memset(components, 0, sizeof components);
    for (auto& c : components) {
        c.dx = c.dy = 1;
        c.w = OPJ_UINT32(image.width());
        c.h = OPJ_UINT32(image.height());
        c.prec = 8;
    }
    std::unique_ptr<opj_image_t, void (*)(opj_image_t*)> raw(opj_image_create(3, components, OPJ_CLRSPC_SRGB),
                                                             opj_image_destroy);
    raw->x1 = OPJ_UINT32(image.width());
    raw->y1 = OPJ_UINT32(image.height());
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = image.pixel(x, y);
            // Row-major index into each component's samples.
            const int i = y * image.width() + x;
            raw->comps[0].data[i] = qRed(c), raw->comps[1].data[i] = qGreen(c), raw->comps[2].data[i] = qBlue(c);
        }
    }
    opj_cparameters_t parameters;
    opj_set_default_encoder_parameters(&parameters);  // lossless
    // Colour transform across the three components.
    parameters.tcp_mct = 1;
    std::unique_ptr<opj_codec_t, void (*)(opj_codec_t*)> codec(
        opj_create_compress(container == Jpeg2000Container::Jp2File ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K),
        opj_destroy_codec);
    OutputStream out;
    std::unique_ptr<opj_stream_t, void (*)(opj_stream_t*)> stream(
        opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_FALSE), opj_stream_destroy);
    // No free function: out lives on this stack frame and outlives the stream.
    opj_stream_set_user_data(stream.get(), &out, nullptr);
    opj_stream_set_write_function(stream.get(), writeMemory);
    opj_stream_set_skip_function(stream.get(), skipMemory);
    opj_stream_set_seek_function(stream.get(), seekMemory);
    if (!opj_setup_encoder(codec.get(), &parameters, raw.get())
        || !opj_start_compress(codec.get(), raw.get(), stream.get()) || !opj_encode(codec.get(), stream.get())
        || !opj_end_compress(codec.get(), stream.get()))
        qFatal("cannot write a JPEG 2000 sample");
    // out.data is read only after this, so it holds the last buffered chunk.
    stream.reset();  // flushes
    return out.data;
}

QImage toPalette(const QImage& image)
{
    return image.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither | Qt::AvoidDither);
}

QImage drawGraph()
{
    constexpr int width = 640;
    constexpr int height = 400;
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setPen(QColor(220, 220, 220));
    for (int x = 50; x < width; x += 40)
        p.drawLine(x, 20, x, 360);
    for (int y = 20; y <= 360; y += 34)
        p.drawLine(50, y, 620, y);
    p.setPen(Qt::black);
    p.drawLine(50, 360, 620, 360);
    p.drawLine(50, 20, 50, 360);
    for (int i = 0; i < 14; ++i) {
        // Bar heights cycle through 40 to 319: bar 4 is 40 + 292 % 280 = 52 pixels tall.
        const int h = 40 + (i * 73) % 280;
        p.fillRect(60 + i * 40, 360 - h, 16, h, QColor(40, 90, 200));
        p.fillRect(76 + i * 40, 360 - h / 2, 16, h / 2, QColor(230, 120, 30));
        p.drawText(58 + i * 40, 378, QString::number(i + 1));
    }
    QPainterPath line;
    line.moveTo(60, 300);
    for (int i = 1; i < 28; ++i)
        line.lineTo(60 + i * 20, 300 - (i * 37) % 200);
    p.setPen(QPen(QColor(200, 30, 30), 2));
    p.drawPath(line);
    p.setPen(Qt::black);
    p.drawText(60, 14, QStringLiteral("Hits / visitors, last 14 days"));
    p.drawText(480, 395, QStringLiteral("brovanta.com"));
    return image;
}

std::vector<GraphSample> graphSamples()
{
    using pictures::PictureFormat;
    // GIF and PCX hold only palette colours, so their expected image is the indexed graph turned
    // back into RGB32.
    const QImage graph = drawGraph();
    const QImage indexed = toPalette(graph);
    const QImage reduced = indexed.convertToFormat(QImage::Format_RGB32);
    // The same icon bytes become the cursor sample with its hot spot at (0, 0).
    const QByteArray icon = writeIconWithPng(graph);
    // Only the JPEG sample is marked lossy; PCX is 8-bit single-plane RLE, TGA true-colour RLE at
    // 24 bits, bottom row first.
    return {
        {"gif", PictureFormat::Gif, writeGif(indexed), reduced, false},
        {"bmp", PictureFormat::Bmp, writeWithQt(graph, "bmp"), graph, false},
        {"pcx", PictureFormat::Pcx, writePcx(indexed, {8, 1}), reduced, false},
        {"tiff", PictureFormat::Tiff, writeWithQt(graph, "tiff"), graph, false},
        {"png", PictureFormat::Png, writeWithQt(graph, "png"), graph, false},
        {"ico", PictureFormat::Ico, icon, graph, false},
        {"cur", PictureFormat::Cur, iconAsCursor(icon, 0, 0), graph, false},
        {"tga", PictureFormat::Tga, writeTga(graph, {10, 24}), graph, false},
        {"ppm", PictureFormat::Pnm, writeWithQt(graph, "ppm"), graph, false},
        {"jpeg", PictureFormat::Jpeg, writeWithQt(graph, "jpeg"), graph, true},
        {"jp2", PictureFormat::Jp2, writeJpeg2000(graph, Jpeg2000Container::Jp2File), graph, false},
        {"j2k", PictureFormat::J2k, writeJpeg2000(graph, Jpeg2000Container::Codestream), graph, false},
    };
}

}  // namespace testing_support
