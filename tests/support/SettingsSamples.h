// Stored states the settings tests share.
#pragma once

#include "settings/SettingsStore.h"

#include <string>
#include <utility>

namespace testing_support {

// What every value reads as after a failed load.
inline const settings::StoredSettings kDefaults{0, 0, 15, "", ""};
// What the fields hold before a load, so that every field a load sets shows.
inline const settings::StoredSettings kBefore{7, 7, 7, "before", "before"};
// Two different saves, one after the other.
inline const settings::StoredSettings kOld{10, 20, 30, "old login", "old password"};
inline const settings::StoredSettings kNew{-1, -2, 45, "new login", "new password"};
// The settings key's file as it starts.
inline const std::string kKeyFileHead = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Brovanta\\1.0]\n";

// The fields after a load of `store` that started from `before`: the values
// read, or `before` itself when the load read nothing.
inline settings::StoredSettings loadedOver(const settings::StoredSettings& before, settings::SettingsStore& store)
{
    settings::LoadOutcome outcome = store.load();
    if (!outcome.values)
        return before;
    return std::move(*outcome.values);
}

}  // namespace testing_support
