// Load and save of the settings key when it holds many values besides the
// program's five (a hand-edited file, or another program's values kept in the
// same key): both must stay linear in the number of values. And one start and
// Exit of the program as the settings see them, with the password in the
// throw-away keyring of scripts/with-test-keyring (skipped outside it): its
// cost is mostly the keyring's, best counted in instructions:
//
//   build-settings/bench/bench_settings [--benchmark_filter=...]
//   scripts/with-test-keyring valgrind --tool=callgrind --toggle-collect='*loadAndSaveOnce*'
//     build/bench/bench_settings --benchmark_filter=BM_LoadAndSaveInKeyring     (one command line)
#include "settings/PlatformSettings.h"
#include "settings/SettingsStore.h"
#include "tests/support/FileHelpers.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

namespace {

const settings::StoredSettings kSettings{80, -1200, 30, "site owner", "a password of some length"};

// A private configuration and data folder holding the five values and
// `extra` other values in the key, alternately numbers and texts; the
// program's store of them.
class KeyWithExtraValues {
public:
    explicit KeyWithExtraValues(int extra)
    {
        testing_support::setEnvironment("XDG_CONFIG_HOME", home_.path() + "/config");
        testing_support::setEnvironment("XDG_DATA_HOME", home_.path() + "/data");
        store_ = settings::openPlatformSettings();
        store_->save(kSettings);

        std::string more;
        char line[96];
        for (int i = 0; i < extra; ++i) {
            if (i % 2)
                std::snprintf(line, sizeof line, "\"extra value %06d\"=dword:%08x\n", i, unsigned(i) * 2654435761u);
            else
                std::snprintf(line, sizeof line, "\"extra value %06d\"=\"some text, number %d\"\n", i, i);
            more += line;
        }
        std::ofstream file(home_.path() + "/config/Brovanta/1.0.reg", std::ios::binary | std::ios::app);
        file << more;
        if (!file)
            std::abort();
    }

    ~KeyWithExtraValues()
    {
        testing_support::unsetEnvironment("XDG_CONFIG_HOME");
        testing_support::unsetEnvironment("XDG_DATA_HOME");
    }

    settings::SettingsStore& store() { return *store_; }

private:
    testing_support::TemporaryFolder home_;
    std::unique_ptr<settings::SettingsStore> store_;
};

void BM_Load(benchmark::State& state)
{
    KeyWithExtraValues key(int(state.range(0)));
    for (auto _ : state) {
        const settings::LoadOutcome loaded = key.store().load();
        if (!loaded.values || loaded.values->login != kSettings.login)
            state.SkipWithError("the stored values did not load");
        benchmark::DoNotOptimize(loaded);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_Save(benchmark::State& state)
{
    KeyWithExtraValues key(int(state.range(0)));
    for (auto _ : state)
        key.store().save(kSettings);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The settings in private folders, the password in the throw-away keyring:
// saved once, so that each cycle finds it there, as a second start does.
class SettingsInTestKeyring {
public:
    SettingsInTestKeyring()
    {
        const char* bus = std::getenv("BROVANTA_TEST_KEYRING");
        if (!bus || !*bus)
            return;
        testing_support::setEnvironment("DBUS_SESSION_BUS_ADDRESS", bus);
        testing_support::setEnvironment("XDG_CONFIG_HOME", home_.path() + "/config");
        testing_support::setEnvironment("XDG_DATA_HOME", home_.path() + "/data");
        store_ = settings::openPlatformSettings();
        store_->save(kSettings);
    }
    ~SettingsInTestKeyring()
    {
        testing_support::unsetEnvironment("XDG_CONFIG_HOME");
        testing_support::unsetEnvironment("XDG_DATA_HOME");
    }

    // Null outside scripts/with-test-keyring: the user's own keyring is never used.
    settings::SettingsStore* store() { return store_.get(); }

private:
    testing_support::TemporaryFolder home_;
    std::unique_ptr<settings::SettingsStore> store_;
};

// What the program does with its settings from start to Exit, nothing changed.
// Not inlined, so that callgrind can count it alone (--toggle-collect).
[[gnu::noinline]] bool loadAndSaveOnce(settings::SettingsStore& store)
{
    const settings::LoadOutcome loaded = store.load();
    if (!loaded.values || loaded.values->password != kSettings.password
        || loaded.notice != settings::PasswordNotice::None)
        return false;
    return store.save(*loaded.values) == settings::PasswordNotice::None;
}

void BM_LoadAndSaveInKeyring(benchmark::State& state)
{
    SettingsInTestKeyring settings;
    if (!settings.store()) {
        state.SkipWithError("needs the throw-away keyring of scripts/with-test-keyring");
        return;
    }
    for (auto _ : state)
        if (!loadAndSaveOnce(*settings.store()))
            state.SkipWithError("the password was not kept in the keyring");
}

BENCHMARK(BM_Load)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Save)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
// Few: each cycle asks the keyring daemon, which does the most of the work.
BENCHMARK(BM_LoadAndSaveInKeyring)->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
