// A whole graph refresh against the demo service on loopback: both graphs
// downloaded and decoded the way the program does it, next to the same two
// downloads made with bare libcurl and decoded by QImage. The counter
// "vs_bare" is the program's refresh time over the bare one, measured
// interleaved (CPU time of that benchmark includes the bare runs).
//
// The demo service binary: $BROVANTA_DEMO_SERVICE, else the one built with
// this benchmark.
#include "net/GraphDownloader.h"
#include "net/ServiceAddresses.h"
#include "pictures/PictureDecoder.h"

#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

#ifndef BROVANTA_DEMO_SERVICE
#define BROVANTA_DEMO_SERVICE "brovanta-demo-service"
#endif

namespace {

struct Graphs {
    std::string hitsAddress;
    std::string pagesAddress;
};
Graphs graphs;

size_t appendTo(char* data, size_t size, size_t count, void* userdata)
{
    static_cast<QByteArray*>(userdata)->append(data, static_cast<qsizetype>(size * count));
    return size * count;
}

// The plainest libcurl download: a handle, a URL, a buffer.
std::optional<QByteArray> bareCurlGet(const std::string& url)
{
    CURL* easy = curl_easy_init();
    QByteArray body;
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, appendTo);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
    const CURLcode code = curl_easy_perform(easy);
    curl_easy_cleanup(easy);
    if (code != CURLE_OK)
        return std::nullopt;
    return body;
}

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Both graphs downloaded with bare libcurl and decoded by QImage.
bool refreshBare(std::int64_t& bytes)
{
    for (const std::string* address : {&graphs.hitsAddress, &graphs.pagesAddress}) {
        const std::optional<QByteArray> body = bareCurlGet(*address);
        QImage picture;
        if (!body || !picture.loadFromData(*body))
            return false;
        bytes += body->size();
        benchmark::DoNotOptimize(picture);
    }
    return true;
}

// Both graphs downloaded and decoded the way the program's loaders do it.
bool refreshAsTheProgram(net::GraphDownloader& downloader, std::int64_t& bytes)
{
    for (const std::string* address : {&graphs.hitsAddress, &graphs.pagesAddress}) {
        const auto body = downloader.fetch(*address);
        if (!body)
            return false;
        auto picture = pictures::decodePicture(*body);
        if (!picture)
            return false;
        bytes += body->size();
        benchmark::DoNotOptimize(picture);
    }
    return true;
}

void BM_RefreshBareCurlAndQImage(benchmark::State& state)
{
    std::int64_t bytes = 0;
    for (auto _ : state) {
        if (!refreshBare(bytes)) {
            state.SkipWithError("bare download or decode failed");
            return;
        }
    }
    state.SetBytesProcessed(bytes);
}

// The iteration time is the program's refresh alone. Each iteration also runs
// the bare refresh right after it, untimed by the framework, so that the ratio
// compares runs made under the same load of the machine.
void BM_RefreshAsTheProgram(benchmark::State& state)
{
    net::GraphDownloader downloader;  // one per window, shared by both loaders
    std::int64_t bytes = 0;
    std::int64_t bareBytes = 0;
    double programSeconds = 0;
    double bareSeconds = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        const bool programOk = refreshAsTheProgram(downloader, bytes);
        const double program = secondsSince(start);
        start = Clock::now();
        const bool bareOk = refreshBare(bareBytes);
        bareSeconds += secondsSince(start);
        if (!programOk || !bareOk) {
            state.SkipWithError("download or decode failed");
            return;
        }
        programSeconds += program;
        state.SetIterationTime(program);
    }
    state.SetBytesProcessed(bytes);
    if (bareSeconds > 0)
        state.counters["vs_bare"] = programSeconds / bareSeconds;
}

BENCHMARK(BM_RefreshBareCurlAndQImage)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefreshAsTheProgram)->UseManualTime()->Unit(benchmark::kMillisecond);

std::optional<quint16> startDemoService(QProcess& service)
{
    const QString program = qEnvironmentVariableIsSet("BROVANTA_DEMO_SERVICE")
        ? qEnvironmentVariable("BROVANTA_DEMO_SERVICE")
        : QStringLiteral(BROVANTA_DEMO_SERVICE);
    service.setStandardErrorFile(QProcess::nullDevice());  // one log line per request
    service.start(program, {QStringLiteral("--port"), QStringLiteral("0")});
    if (!service.waitForStarted(5000))
        return std::nullopt;
    QByteArray line;
    while (!line.contains('\n') && service.waitForReadyRead(10000))
        line += service.readAllStandardOutput();
    const QByteArray prefix = "listening on 127.0.0.1:";
    if (!line.startsWith(prefix))
        return std::nullopt;
    bool ok = false;
    const quint16 port = line.mid(prefix.size()).trimmed().toUShort(&ok);
    return ok ? std::optional<quint16>(port) : std::nullopt;
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    curl_global_init(CURL_GLOBAL_DEFAULT);

    QProcess service;
    const std::optional<quint16> port = startDemoService(service);
    if (!port) {
        std::fprintf(stderr, "bench_refresh: the demo service did not start\n");
        return 1;
    }
    const net::ServiceEndpoint endpoint{"http://127.0.0.1:" + std::to_string(*port)};
    const std::optional<QByteArray> token = bareCurlGet(endpoint.baseUrl + net::loginTarget("demo", "demo"));
    if (!token || token->isEmpty() || *token == "N/A") {
        std::fprintf(stderr, "bench_refresh: the demo login was refused\n");
        return 1;
    }
    graphs.hitsAddress = net::hitsGraphAddress(endpoint, "demo", token->toStdString());
    graphs.pagesAddress = net::pagesGraphAddress(endpoint, "demo", token->toStdString());

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    service.terminate();
    service.waitForFinished(5000);
    return 0;
}
