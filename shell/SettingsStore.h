// The five values kept per user between runs: window position, poll period,
// login and password, in the key "\Software\Brovanta\1.0" of HKEY_CURRENT_USER.
#pragma once

#include <cstdint>
#include <string>

struct StoredSettings {
    std::int32_t WinTop = 0;
    std::int32_t WinLeft = 0;
    std::int32_t PollMinutes = 0;
    std::string Login;
    std::string Password;
};

inline constexpr const char* kSettingsKey = "\\Software\\Brovanta\\1.0";

// Never throws. Leaves `s` as it is when the key can be neither opened nor
// created; sets all five to the defaults (0, 0, 15, "", "") when any value
// cannot be read. Meant for start-up: it also removes the temporary files of
// saves killed midway, beside the key file and the password's key.
void loadSettings(StoredSettings& s) noexcept;

// Writes "T" (WinTop), "L" (WinLeft), "poll", "login" and the protected
// "password", in that order; the caller puts the window's current position in
// WinTop and WinLeft. Writes nothing, silently, when the key can be neither
// opened nor created; a key file that is a link to nothing fails as "T" does.
// Throws std::runtime_error("Failed to set data for '<name>'") at the first
// value that cannot be written; the values before it then hold their new
// content and the ones after it their old. When a load of the key would drop
// values it holds (a damaged file, a password the protection key cannot open,
// a value of the wrong type or missing), the file is first kept beside as
// "1.0.reg.damaged" (or ".damaged.1", ...).
void saveSettings(const StoredSettings& s);
