// The settings kept as Windows keeps them: the key
// HKEY_CURRENT_USER\Software\Brovanta\1.0 in the registry, the password
// protected with DPAPI. Each backend starts with no key and no copies of it;
// the test programs redirect HKEY_CURRENT_USER to a key of their own
// (windows_test_main.cpp), so this never touches the user's settings.
//
// What the backend reports comes from the registry's own functions, not from
// the key class under test: string values are converted from UTF-16 here.
#pragma once

#include "settings/win/CurrentUserRegistryKey.h"
#include "settings/win/DpapiProtection.h"
#include "support/SettingsBackend.h"

#include <windows.h>

#include <string>

namespace testing_support {

// Under HKEY_CURRENT_USER.
extern const std::wstring kSettingsSubkey;  // "Software\\Brovanta\\1.0"

// An open key, closed when it goes.
class RegistryHandle {
public:
    RegistryHandle() = default;
    explicit RegistryHandle(HKEY key) : key_(key) {}
    RegistryHandle(const RegistryHandle&) = delete;
    RegistryHandle& operator=(const RegistryHandle&) = delete;
    ~RegistryHandle()
    {
        if (key_)
            ::RegCloseKey(key_);
    }
    HKEY get() const { return key_; }
    explicit operator bool() const { return key_ != nullptr; }

private:
    HKEY key_ = nullptr;
};

// The key under HKEY_CURRENT_USER, created when missing; throws when it cannot be.
RegistryHandle createKey(const std::wstring& subkey);
// Empty when it cannot be opened with these rights.
RegistryHandle openKey(const std::wstring& subkey, REGSAM rights = KEY_READ);

// The registry's data of a string, unit for unit (no terminating zero added).
std::vector<std::uint8_t> utf16Data(std::string_view utf8);

// Sets the value to exactly these bytes, a string without its terminating
// zero too (RegSetValueExW adds one when the memory after the data holds a
// zero unit). Throws when it cannot.
void setValueExactly(HKEY key, const std::wstring& name, DWORD type, const std::vector<std::uint8_t>& data);

class RegistrySettingsBackend final : public SettingsBackend {
public:
    RegistrySettingsBackend();

    void putValues(const std::vector<NamedValue>& values) override;
    bool keyExists() override;
    std::vector<std::string> valueNames() override;
    bool listsValuesInWrittenOrder() const override { return false; }
    std::optional<settings::RegistryValue> storedValue(const std::string& name) override;
    // Every value with its type and the bytes the registry holds (UTF-16 for strings).
    std::string storedState() override;
    // The keys "1.0.damaged", "1.0.damaged.1", ... beside the settings key.
    std::vector<std::string> keptCopies() override;
    settings::PasswordProtection& protection() override { return protection_; }
    settings::SettingsStore& store() override { return store_; }

    settings::CurrentUserRegistryKey& key() override { return key_; }

private:
    settings::CurrentUserRegistryKey key_;
    settings::DpapiProtection protection_;
    settings::SettingsStore store_;
};

}  // namespace testing_support
