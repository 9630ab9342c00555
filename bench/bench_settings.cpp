// Load and save of the settings key when it holds many values besides the
// program's five (a hand-edited file, or another program's values kept in the
// same key): both must stay linear in the number of values.
//
//   build-settings/bench/bench_settings [--benchmark_filter=...]
#include "shell/SettingsStore.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const StoredSettings kSettings{80, -1200, 30, "site owner", "a password of some length"};

// A private configuration and data folder holding the five values and
// `extra` other values in the key, alternately numbers and texts.
class KeyWithExtraValues {
public:
    explicit KeyWithExtraValues(int extra)
    {
        if (!home_.isValid())
            std::abort();
        qputenv("XDG_CONFIG_HOME", (home_.path() + "/config").toUtf8());
        qputenv("XDG_DATA_HOME", (home_.path() + "/data").toUtf8());
        saveSettings(kSettings);

        QFile file(home_.path() + "/config/Brovanta/1.0.reg");
        if (!file.open(QIODevice::Append))
            std::abort();
        std::string more;
        char line[96];
        for (int i = 0; i < extra; ++i) {
            if (i % 2)
                std::snprintf(line, sizeof line, "\"extra value %06d\"=dword:%08x\n", i, unsigned(i) * 2654435761u);
            else
                std::snprintf(line, sizeof line, "\"extra value %06d\"=\"some text, number %d\"\n", i, i);
            more += line;
        }
        file.write(more.data(), qint64(more.size()));
    }

    ~KeyWithExtraValues()
    {
        qunsetenv("XDG_CONFIG_HOME");
        qunsetenv("XDG_DATA_HOME");
    }

private:
    QTemporaryDir home_;
};

void BM_Load(benchmark::State& state)
{
    KeyWithExtraValues key(int(state.range(0)));
    for (auto _ : state) {
        StoredSettings s;
        loadSettings(s);
        if (s.Login != kSettings.Login)
            state.SkipWithError("the stored values did not load");
        benchmark::DoNotOptimize(s);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_Save(benchmark::State& state)
{
    KeyWithExtraValues key(int(state.range(0)));
    for (auto _ : state)
        saveSettings(kSettings);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_Load)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Save)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
