// A key of HKEY_CURRENT_USER in the Windows registry, e.g.
// "\Software\Brovanta\1.0", opened with all access rights (created when it is
// missing) and closed again by each load and save.
//
// Values keep the type and the bytes the registry holds, except that string
// values (REG_SZ, REG_EXPAND_SZ) are UTF-16 in the registry and UTF-8 here:
// one written by an older ANSI program reads as the same text.
//
// The copy kept before a write replaces values a load could not read is the
// key "<key>.damaged" beside it (then "<key>.damaged.1", ... up to
// ".damaged.99"), holding every value of the key byte for byte; values that
// such a copy already holds, byte for byte, are not copied again. Writes
// replace values only, so subkeys are never at risk and are not copied.
#pragma once

#include "settings/SettingsKey.h"

#include <string>
#include <string_view>

struct HKEY__;  // the registry's handle type, as <windows.h> declares it

namespace settings {

class CurrentUserRegistryKey final : public SettingsKey {
public:
    explicit CurrentUserRegistryKey(std::string_view keyPath);
    ~CurrentUserRegistryKey() override;

    // Unavailable when the key can be neither opened with all access rights
    // nor created (a key the user may only read): nothing is read or written.
    outcome::Expected<void, KeyOpenError> open() override;
    void close() noexcept override;
    // A value the registry holds but will not give back reads as a type no
    // reader accepts, so that a load fails rather than drops it.
    std::optional<RegistryValue> read(std::string_view name) const override;
    bool holds(std::string_view name) const override;
    void write(std::string_view name, const RegistryValue& value) override;
    void keepCopyBeforeNextWrite() override { keepCopyBeforeNextWrite_ = true; }

private:
    void keepCopy() const;

    const std::wstring subkey_;  // under HKEY_CURRENT_USER, without the leading backslash
    HKEY__* key_ = nullptr;
    bool keepCopyBeforeNextWrite_ = false;
};

}  // namespace settings
