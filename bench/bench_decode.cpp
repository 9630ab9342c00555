// Recognition and decoding of a 640 x 400 graph in each accepted format.
// The graph is drawn once (flat colours, grid lines, a polyline, text) and
// written in-process by the picture-sample writers the decoder tests use.
//
//   build-pictures/bench/bench_decode [--benchmark_filter=...]
#include "pictures/PictureDecoder.h"
#include "pictures/PictureFormat.h"
#include "support/PictureSamples.h"

#include <QGuiApplication>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

void decode(benchmark::State& state, const QByteArray& body)
{
    for (auto _ : state) {
        auto image = pictures::decodePicture(body);
        benchmark::DoNotOptimize(image);
    }
    state.counters["body_bytes"] = double(body.size());
    state.SetBytesProcessed(state.iterations() * body.size());
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);  // text needs the font database
    static const std::vector<testing_support::GraphSample> samples = testing_support::graphSamples();
    for (const testing_support::GraphSample& s : samples) {
        // A sample that does not decode would time only a refusal.
        const auto image = pictures::decodePicture(s.body);
        if (pictures::recognisePicture(s.body) != s.format || !image || image->size() != s.expected.size()) {
            std::fprintf(stderr, "sample %s does not decode as expected\n", s.name.c_str());
            return 1;
        }
        benchmark::RegisterBenchmark(("decode/" + s.name).c_str(), decode, s.body)->Unit(benchmark::kMicrosecond);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
