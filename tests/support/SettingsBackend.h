// Where a backend of the settings keeps the key and the password, seen the
// same way for every backend, so that one table of stored states tests each:
// the REGEDIT4 file and the sealed key file here, the registry and DPAPI on
// Windows.
#pragma once

#include "settings/PasswordProtection.h"
#include "settings/RegistryValue.h"
#include "settings/SettingsKey.h"
#include "settings/SettingsStore.h"
#include "support/SettingsPrinters.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

struct NamedValue {
    std::string name;
    settings::RegistryValue value;
};

class SettingsBackend {
public:
    virtual ~SettingsBackend() = default;

    // Makes the settings key hold exactly these values, creating it.
    virtual void putValues(const std::vector<NamedValue>& values) = 0;
    virtual bool keyExists() = 0;
    // The names of the values in the key, in the order the backend lists them.
    virtual std::vector<std::string> valueNames() = 0;
    // False where that order says nothing of the order of the writes: the
    // registry promises none (Wine lists values by name).
    virtual bool listsValuesInWrittenOrder() const { return true; }
    virtual std::optional<settings::RegistryValue> storedValue(const std::string& name) = 0;
    // Everything the key holds, as text to compare before and after.
    virtual std::string storedState() = 0;
    // The copies kept of the key, oldest first, each as storedState() showed it.
    virtual std::vector<std::string> keptCopies() = 0;

    // The protection the store uses, to seal passwords as it would.
    virtual settings::PasswordProtection& protection() = 0;
    virtual settings::SettingsStore& store() = 0;
    // The key the store keeps the values in, for a store with another protection.
    virtual settings::SettingsKey& key() = 0;
};

// The backend of the platform the tests are built for, in places of its own;
// null when the one this run asks for cannot be reached here (the keyring of
// scripts/with-test-keyring outside it), and the tests then skip.
std::unique_ptr<SettingsBackend> makeSettingsBackend();

}  // namespace testing_support
