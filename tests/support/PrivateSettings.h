// The settings of a test's own: the configuration and data folders pointed at
// a temporary folder, and the program's settings store on them. On Windows
// the store is the registry under the test program's own HKEY_CURRENT_USER
// (see test_main.cpp), which lasts the whole program: each test starts with
// the program's keys removed.
#pragma once

#include "settings/PlatformSettings.h"
#include "settings/SettingsStore.h"

#include <QTemporaryDir>

#ifdef _WIN32
#include <windows.h>
#endif

#include <memory>
#include <utility>

namespace testing_support {

class PrivateSettings {
protected:
    // Call first in SetUp: the store reads the folders when it is opened.
    void openPrivateSettings()
    {
#ifdef _WIN32
        ::RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Brovanta");
#endif
        qputenv("XDG_CONFIG_HOME", (settingsHome.path() + "/config").toUtf8());
        qputenv("XDG_DATA_HOME", (settingsHome.path() + "/data").toUtf8());
        settingsStore = settings::openPlatformSettings();
    }

    // What a load of the store gives now.
    settings::StoredSettings saved()
    {
        settings::LoadOutcome loaded = settingsStore->load();
        return loaded.values ? std::move(*loaded.values) : settings::StoredSettings();
    }

    QTemporaryDir settingsHome;
    std::unique_ptr<settings::SettingsStore> settingsStore;
};

}  // namespace testing_support
