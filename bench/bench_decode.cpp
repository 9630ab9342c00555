// Recognition and decoding of a 640 x 400 graph in each accepted format.
// The graph is drawn once (flat colours, grid lines, a polyline, text) and
// encoded in-process: Qt's writers where Qt writes the format, small writers
// below for GIF, PCX, TGA and the icon containers, OpenJPEG for JPEG 2000.
//
//   build-pictures/bench/bench_decode [--benchmark_filter=...]
#include "platform/PictureDecoder.h"
#include "platform/PictureFormat.h"
#include "tests/support/PcxRle.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>
#include <benchmark/benchmark.h>
#include <openjpeg.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr int graphWidth = 640;
constexpr int graphHeight = 400;

QImage drawGraph()
{
    QImage image(graphWidth, graphHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setPen(QColor(220, 220, 220));
    for (int x = 50; x < graphWidth; x += 40)
        p.drawLine(x, 20, x, 360);
    for (int y = 20; y <= 360; y += 34)
        p.drawLine(50, y, 620, y);
    p.setPen(Qt::black);
    p.drawLine(50, 360, 620, 360);
    p.drawLine(50, 20, 50, 360);
    for (int i = 0; i < 14; ++i) {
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

QByteArray writeWithQt(const QImage& image, const char* format)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (!writer.write(image)) {
        std::fprintf(stderr, "cannot write %s: %s\n", format, qPrintable(writer.errorString()));
        std::exit(1);
    }
    return out;
}

void putLe16(QByteArray& out, int v) { out.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF)); }
void putLe32(QByteArray& out, quint32 v) { putLe16(out, int(v & 0xFFFF)), putLe16(out, int(v >> 16)); }

// Up to 256 colours, as Qt picks them.
QImage toPalette(const QImage& image)
{
    return image.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither | Qt::AvoidDither);
}

// GIF with real LZW compression (variable code width, clear at 4096 codes).
QByteArray lzw(const QImage& indexed)
{
    QByteArray out;
    quint32 bits = 0;
    int bitCount = 0;
    int codeSize = 9;
    const auto put = [&](int code) {
        bits |= quint32(code) << bitCount;
        for (bitCount += codeSize; bitCount >= 8; bitCount -= 8, bits >>= 8)
            out.append(char(bits & 0xFF));
    };
    std::unordered_map<int, int> table;
    int nextCode = 258;
    put(256);
    int prefix = -1;
    for (int y = 0; y < indexed.height(); ++y) {
        const uchar* row = indexed.constScanLine(y);
        for (int x = 0; x < indexed.width(); ++x) {
            const int k = row[x];
            if (prefix < 0) {
                prefix = k;
                continue;
            }
            const auto found = table.find(prefix << 8 | k);
            if (found != table.end()) {
                prefix = found->second;
                continue;
            }
            put(prefix);
            if (nextCode < 4096) {
                if (nextCode == (1 << codeSize))
                    ++codeSize;
                table.emplace(prefix << 8 | k, nextCode++);
            } else {
                put(256);
                table.clear();
                nextCode = 258;
                codeSize = 9;
            }
            prefix = k;
        }
    }
    put(prefix);
    put(257);
    if (bitCount > 0)
        out.append(char(bits & 0xFF));
    return out;
}

QByteArray writeGif(const QImage& image)
{
    const QImage indexed = toPalette(image);
    QByteArray gif("GIF89a");
    putLe16(gif, indexed.width());
    putLe16(gif, indexed.height());
    gif.append(char(0xF7)).append('\0').append('\0'); // 256-colour global table
    for (int i = 0; i < 256; ++i) {
        const QRgb c = i < indexed.colorCount() ? indexed.color(i) : 0;
        gif.append(char(qRed(c))).append(char(qGreen(c))).append(char(qBlue(c)));
    }
    gif.append(char(0x2C));
    putLe16(gif, 0), putLe16(gif, 0), putLe16(gif, indexed.width()), putLe16(gif, indexed.height());
    gif.append('\0').append(char(8));
    const QByteArray data = lzw(indexed);
    for (int pos = 0; pos < data.size(); pos += 255) {
        const QByteArray block = data.mid(pos, 255);
        gif.append(char(block.size())).append(block);
    }
    gif.append('\0').append(char(0x3B));
    return gif;
}

// PCX, 8 bits with the 256-colour palette at the end, RLE.
QByteArray writePcx(const QImage& image)
{
    const QImage indexed = toPalette(image);
    const int bytesPerLine = (indexed.width() + 1) / 2 * 2;
    QByteArray pcx(128, '\0');
    pcx[0] = 0x0A, pcx[1] = 5, pcx[2] = 1, pcx[3] = 8;
    pcx[8] = char((indexed.width() - 1) & 0xFF), pcx[9] = char((indexed.width() - 1) >> 8);
    pcx[10] = char((indexed.height() - 1) & 0xFF), pcx[11] = char((indexed.height() - 1) >> 8);
    pcx[65] = 1;
    pcx[66] = char(bytesPerLine & 0xFF), pcx[67] = char(bytesPerLine >> 8);
    pcx[68] = 1;
    QByteArray line(bytesPerLine, '\0');
    for (int y = 0; y < indexed.height(); ++y) {
        std::memcpy(line.data(), indexed.constScanLine(y), size_t(indexed.width()));
        pcx += testing_support::pcxRle(line);
    }
    pcx.append(char(0x0C));
    for (int i = 0; i < 256; ++i) {
        const QRgb c = i < indexed.colorCount() ? indexed.color(i) : 0;
        pcx.append(char(qRed(c))).append(char(qGreen(c))).append(char(qBlue(c)));
    }
    return pcx;
}

// TGA type 10: RLE true colour, 24 bits, bottom row first (the usual origin).
QByteArray writeTga(const QImage& image)
{
    QByteArray tga(18, '\0');
    tga[2] = 10;
    tga[12] = char(image.width() & 0xFF), tga[13] = char(image.width() >> 8);
    tga[14] = char(image.height() & 0xFF), tga[15] = char(image.height() >> 8);
    tga[16] = 24;
    for (int y = image.height() - 1; y >= 0; --y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width();) {
            int run = 1;
            while (x + run < image.width() && run < 128 && row[x + run] == row[x])
                ++run;
            int raw = 0;
            if (run == 1) {
                while (x + raw < image.width() && raw < 128
                       && (x + raw + 1 >= image.width() || row[x + raw] != row[x + raw + 1]))
                    ++raw;
            }
            const int count = run > 1 ? run : raw;
            tga.append(char(run > 1 ? 0x80 | (count - 1) : count - 1));
            for (int i = 0; i < (run > 1 ? 1 : raw); ++i) {
                const QRgb c = row[x + i];
                tga.append(char(qBlue(c))).append(char(qGreen(c))).append(char(qRed(c)));
            }
            x += count;
        }
    }
    return tga;
}

// Qt's icon writer stops at 256 pixels a side, so a graph-sized icon (or
// cursor) holds one PNG entry, as Windows allows.
QByteArray writeIconWithPng(const QImage& image, int type)
{
    const QByteArray png = writeWithQt(image, "png");
    QByteArray icon;
    putLe16(icon, 0), putLe16(icon, type), putLe16(icon, 1);
    icon.append('\0').append('\0').append('\0').append('\0'); // 0 = 256 and over; no palette
    putLe16(icon, type == 1 ? 1 : 0), putLe16(icon, type == 1 ? 32 : 0); // planes and depth, or hot spot
    putLe32(icon, quint32(png.size()));
    putLe32(icon, 6 + 16);
    return icon + png;
}

// OpenJPEG encoder writing into memory (lossless, its default settings).
struct OutputStream {
    QByteArray data;
    qint64 pos = 0;
};

OPJ_SIZE_T writeMemory(void* buffer, OPJ_SIZE_T count, void* user)
{
    auto* s = static_cast<OutputStream*>(user);
    if (s->pos + qint64(count) > s->data.size())
        s->data.resize(s->pos + qint64(count));
    std::memcpy(s->data.data() + s->pos, buffer, count);
    s->pos += qint64(count);
    return count;
}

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
    static_cast<OutputStream*>(user)->pos = pos;
    return OPJ_TRUE;
}

QByteArray writeJpeg2000(const QImage& image, OPJ_CODEC_FORMAT format)
{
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
            const int i = y * image.width() + x;
            raw->comps[0].data[i] = qRed(c), raw->comps[1].data[i] = qGreen(c), raw->comps[2].data[i] = qBlue(c);
        }
    }
    opj_cparameters_t parameters;
    opj_set_default_encoder_parameters(&parameters);
    parameters.tcp_mct = 1;
    std::unique_ptr<opj_codec_t, void (*)(opj_codec_t*)> codec(opj_create_compress(format), opj_destroy_codec);
    OutputStream out;
    std::unique_ptr<opj_stream_t, void (*)(opj_stream_t*)> stream(
        opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_FALSE), opj_stream_destroy);
    opj_stream_set_user_data(stream.get(), &out, nullptr);
    opj_stream_set_write_function(stream.get(), writeMemory);
    opj_stream_set_skip_function(stream.get(), skipMemory);
    opj_stream_set_seek_function(stream.get(), seekMemory);
    if (!opj_setup_encoder(codec.get(), &parameters, raw.get())
        || !opj_start_compress(codec.get(), raw.get(), stream.get()) || !opj_encode(codec.get(), stream.get())
        || !opj_end_compress(codec.get(), stream.get())) {
        std::fprintf(stderr, "cannot write JPEG 2000\n");
        std::exit(1);
    }
    stream.reset(); // flushes
    return out.data;
}

struct Sample {
    const char* name;
    platform::PictureFormat format;
    QByteArray body;
};

std::vector<Sample> makeSamples()
{
    const QImage graph = drawGraph();
    return {
        {"gif", platform::PictureFormat::Gif, writeGif(graph)},
        {"bmp", platform::PictureFormat::Bmp, writeWithQt(graph, "bmp")},
        {"pcx", platform::PictureFormat::Pcx, writePcx(graph)},
        {"tiff", platform::PictureFormat::Tiff, writeWithQt(graph, "tiff")},
        {"png", platform::PictureFormat::Png, writeWithQt(graph, "png")},
        {"ico", platform::PictureFormat::Ico, writeIconWithPng(graph, 1)},
        {"cur", platform::PictureFormat::Cur, writeIconWithPng(graph, 2)},
        {"tga", platform::PictureFormat::Tga, writeTga(graph)},
        {"ppm", platform::PictureFormat::Pnm, writeWithQt(graph, "ppm")},
        {"jpeg", platform::PictureFormat::Jpeg, writeWithQt(graph, "jpeg")},
        {"jp2", platform::PictureFormat::Jp2, writeJpeg2000(graph, OPJ_CODEC_JP2)},
        {"j2k", platform::PictureFormat::J2k, writeJpeg2000(graph, OPJ_CODEC_J2K)},
    };
}

void decode(benchmark::State& state, const QByteArray& body)
{
    for (auto _ : state) {
        std::optional<QImage> image = platform::decodePicture(body);
        benchmark::DoNotOptimize(image);
    }
    state.counters["body_bytes"] = double(body.size());
    state.SetBytesProcessed(state.iterations() * body.size());
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv); // text needs the font database
    static const std::vector<Sample> samples = makeSamples();
    for (const Sample& s : samples) {
        // A sample that does not decode would time only a refusal.
        const std::optional<QImage> image = platform::decodePicture(s.body);
        if (platform::recognisePicture(s.body) != s.format || !image
            || image->size() != QSize(graphWidth, graphHeight)) {
            std::fprintf(stderr, "sample %s does not decode as expected\n", s.name);
            return 1;
        }
        benchmark::RegisterBenchmark((std::string("decode/") + s.name).c_str(), decode, s.body)
            ->Unit(benchmark::kMicrosecond);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
